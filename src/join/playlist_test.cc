#include "join/playlist.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

MediaPlaylist read(const std::string& text, std::string& refusal) {
  MediaPlaylist media;
  refusal = readMediaPlaylist("hls/index.m3u8", linesOf(text), false, media);
  return media;
}

// Segments, their durations as written, URIs of every local form, and byte
// ranges that go on from the last range of their file.
TEST(PlaylistReaderTest, SegmentsAndWhatTheyClaim) {
  std::string refusal;
  const MediaPlaylist media = read(
      "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:7\n"
      "#EXT-X-DISCONTINUITY-SEQUENCE:2\n#EXT-X-PLAYLIST-TYPE:EVENT\n# a comment\n\n"
      "#EXTINF:3.976,first\n#EXT-X-BYTERANGE:1000@0\nall.ts\n"
      "#EXTINF:4,\n#EXT-X-BYTERANGE:500\nall.ts\n"
      "#EXT-X-DISCONTINUITY\n#EXTINF:2.5,\nfile:///srv/a%20b.ts?token=1\n"
      "#EXTINF:1.0,\nfile://localhost/srv/c.ts\n#EXTINF:1.0,\n/abs/d.ts\n"
      "#EXT-X-KEY:METHOD=NONE\n#EXTINF:1.0,\nsub/e.ts\n#EXT-X-ENDLIST\n",
      refusal);
  ASSERT_EQ(refusal, "");
  EXPECT_TRUE(media.textFaults.empty());
  EXPECT_EQ(media.targetDuration, 4);
  EXPECT_EQ(media.mediaSequence, 7);
  EXPECT_EQ(media.discontinuitySequence, 2);
  EXPECT_EQ(media.playlistType, "EVENT");
  EXPECT_TRUE(media.endList);
  ASSERT_EQ(media.segments.size(), 6u);
  const PlaylistSegment& first = media.segments[0];
  EXPECT_EQ(first.line, 10);
  EXPECT_EQ(first.durationLine, 8);
  EXPECT_DOUBLE_EQ(first.duration, 3.976);
  EXPECT_EQ(first.durationDecimals, 3);
  EXPECT_EQ(first.path, "hls/all.ts");
  EXPECT_EQ(first.rangeOffset, 0);
  EXPECT_EQ(media.segments[1].durationDecimals, 0);
  EXPECT_EQ(media.segments[1].rangeOffset, 1000);
  EXPECT_EQ(media.segments[1].rangeLength, 500);
  EXPECT_TRUE(media.segments[2].discontinuity);
  EXPECT_EQ(media.segments[2].discontinuityLine, 14);
  EXPECT_EQ(media.segments[2].path, "/srv/a b.ts");
  EXPECT_EQ(media.segments[3].path, "/srv/c.ts");
  EXPECT_EQ(media.segments[4].path, "/abs/d.ts");
  EXPECT_EQ(media.segments[5].path, "hls/sub/e.ts");
}

// What the playlist says wrongly of itself is a finding at its line; what
// cannot be read refuses the playlist.
TEST(PlaylistReaderTest, FaultsAndRefusals) {
  std::string refusal;
  const MediaPlaylist media = read(
      "#EXTM3U\n#EXTINF:1.0,\na.ts\n#EXT-X-MEDIA-SEQUENCE:3\nb.ts\n#EXTINF:x,\nc.ts\n"
      "#EXTINF:1.0,\n",
      refusal);
  ASSERT_EQ(refusal, "");
  std::vector<std::string> faults;
  for (const PlaylistFinding& fault : media.textFaults) {
    EXPECT_TRUE(fault.mustFix);
    faults.push_back(std::to_string(fault.line) + " " + fault.text);
  }
  EXPECT_EQ(faults, (std::vector<std::string>{
                        "4 EXT-X-MEDIA-SEQUENCE after the first segment",
                        "5 'b.ts' has no EXTINF before it", "6 EXTINF 'x' is no duration",
                        "1 no EXT-X-TARGETDURATION (it is required)",
                        "8 EXTINF with no segment after it"}));
  const struct {
    const char* text;
    const char* refusal;
  } cases[] = {
      {"#EXTM3U\n#EXTINF:1,\nhttps://cdn.example/a.ts\n",
       "'hls/index.m3u8' line 3: 'https://cdn.example/a.ts': vantrel-join reads local files "
       "only"},
      {"#EXTM3U\n#EXTINF:1,\nfile://otherhost/a.ts\n",
       "'hls/index.m3u8' line 3: 'file://otherhost/a.ts' names another host: vantrel-join "
       "reads local files only"},
      {"#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n",
       "'hls/index.m3u8' line 2: encrypted segments cannot be read (METHOD=SAMPLE-AES)"},
      {"#EXTM3U\n#EXT-X-MAP:URI=\"i.mp4\"\n",
       "'hls/index.m3u8' line 2: EXT-X-MAP names a media initialization section (fragmented "
       "MP4): only transport-stream segments are read"},
      {"#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:100\na.ts\n",
       "'hls/index.m3u8' line 4: EXT-X-BYTERANGE without an offset, and no range of 'a.ts' "
       "before it"},
  };
  for (const auto& c : cases) {
    read(c.text, refusal);
    EXPECT_EQ(refusal, c.refusal);
  }
}

}  // namespace
