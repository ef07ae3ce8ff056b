// End-to-end: vantrel-join on HLS playlists: what a playlist claims of its
// segments checked line by line, segments joined and rewritten by it, a
// multivariant playlist's variants against each other, and the refusals.
#include <sys/stat.h>

#include <filesystem>

#include "run_tool.h"

namespace {

class PlaylistTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    binary_ = VANTREL_JOIN_BINARY;
    // Every fixture of tests/data/hls, so that playlists find their
    // segments beside them and reports name them as written.
    for (const auto& entry : std::filesystem::directory_iterator(testDataPath("hls"))) {
      const std::string name = entry.path().filename().string();
      writeFile(name, readWholeFile(entry.path().string()));
    }
  }
};

// The findings of one report, "severity: place: text" each.
std::vector<std::string> findingsOf(const std::string& report) {
  std::vector<std::string> findings;
  size_t at = 0;
  while ((at = report.find("\n  ", at)) != std::string::npos) {
    const size_t end = report.find('\n', at + 1);
    const std::string line = report.substr(at + 3, end - at - 3);
    if (line.rfind("must fix: ", 0) == 0 || line.rfind("should fix: ", 0) == 0) {
      findings.push_back(line);
    }
    at = end;
  }
  return findings;
}

// ffmpeg's playlists, VOD with independent segments, an event, byte ranges
// of one file: each as it claims, exit 0.
TEST_F(PlaylistTest, AMuxersOwnPlaylistsHoldWhatTheyClaim) {
  for (const char* name : {"vod.m3u8", "event.m3u8", "single.m3u8"}) {
    const ToolResult result = run({"-c", name});
    EXPECT_EQ(result.status, 0) << name << "\n" << result.out << result.err;
    EXPECT_NE(result.out.find("\nplaylist: no finding\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "") << name;
  }
  const ToolResult vod = run({"-c", "vod.m3u8"});
  EXPECT_NE(vod.out.find("playlist 'vod.m3u8': 3 segments, EXT-X-TARGETDURATION 1, VOD, "
                         "EXT-X-ENDLIST, EXT-X-INDEPENDENT-SEGMENTS\n"
                         "  line 8 'vod_0.ts': EXTINF 1.000 s, lasts 1.000 s (PID 256, video)\n"),
            std::string::npos)
      << vod.out;
  const ToolResult ranges = run({"-c", "single.m3u8"});
  EXPECT_NE(ranges.out.find("'single.ts': EXTINF 1.000 s (bytes "), std::string::npos)
      << ranges.out;
  const ToolResult json = run({"-j", "-c", "vod.m3u8"});
  EXPECT_NE(json.out.find(",\"playlist\":{\"file\":\"vod.m3u8\",\"target_duration\":1,"
                          "\"playlist_type\":\"VOD\",\"endlist\":true,"
                          "\"independent_segments\":true,"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"findings\":[],\"must_fix\":0,\"should_fix\":0}}\n"),
            std::string::npos);
}

// An ad spliced in by hand: each wrong claim at its line, -c exits 2; -e
// rewrites the segments to run on and writes a playlist that holds.
TEST_F(PlaylistTest, WrongClaimsAreFoundAtTheirLines) {
  ToolResult result = run({"-c", "spliced.m3u8"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(findingsOf(result.out),
            (std::vector<std::string>{
                "should fix: line 8 'vod_1.ts': EXT-X-DISCONTINUITY before 'vod_1.ts' where the "
                "segments run on: players start decoding anew for nothing",
                "should fix: line 9 'vod_1.ts': EXTINF 1.500 s, but the segment lasts 1.000 s "
                "(+0.500 s, more than a frame)",
                "must fix: line 9 'vod_1.ts': EXTINF 1.500 s rounds to 2, over "
                "EXT-X-TARGETDURATION 1 (line 3)",
                "must fix: line 12 'ad.ts': no EXT-X-DISCONTINUITY before it, though its "
                "timestamps step -2.027 s from where the segment before ends"}))
      << result.out;
  EXPECT_NE(result.out.find("\nplaylist: 2 must fix, 2 should fix\n"), std::string::npos);
  // A tolerance wide enough lets the EXTINF pass.
  result = run({"--extinf-tolerance", "0.6", "-c", "spliced.m3u8"});
  EXPECT_EQ(result.out.find("EXTINF 1.500 s, but"), std::string::npos) << result.out;
  result = run({"-j", "-c", "spliced.m3u8"});
  EXPECT_NE(result.out.find("{\"severity\":\"must fix\",\"line\":12,\"uri\":\"ad.ts\",\"text\":"
                            "\"no EXT-X-DISCONTINUITY before it, though its timestamps step "
                            "-2.027 s from where the segment before ends\"}"),
            std::string::npos)
      << result.out;

  // The picture marks each finding at its segment.
  result = run({"--svg", "spliced.svg", "-c", "spliced.m3u8"});
  const std::string svg = readFile("spliced.svg");
  size_t marks = 0;
  for (size_t at = 0; (at = svg.find("<g class=\"finding\"", at)) != std::string::npos; ++at) {
    ++marks;
  }
  EXPECT_EQ(marks, 4u);
  EXPECT_NE(svg.find("<g class=\"finding\" data-segment=\"3\" data-severity=\"must fix\">"),
            std::string::npos);
  EXPECT_NE(svg.find("<title>must fix: line 12: no EXT-X-DISCONTINUITY before it"),
            std::string::npos);

  ASSERT_EQ(::mkdir(path("out").c_str(), 0755), 0);
  result = run({"-e", "out", "spliced.m3u8"});
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* name : {"out/vod_0.ts", "out/vod_1.ts", "out/ad.ts", "out/vod_2.ts"}) {
    EXPECT_TRUE(exists(name)) << name;
  }
  EXPECT_TRUE(readFile("out/vod_0.ts") == readFile("vod_0.ts"));
  EXPECT_EQ(readFile("out/spliced.m3u8"),
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
            "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:1.000000,\nvod_0.ts\n#EXTINF:1.000000,\nvod_1.ts\n"
            "#EXTINF:1.000000,\nad.ts\n#EXTINF:1.000000,\nvod_2.ts\n#EXT-X-ENDLIST\n");
  result = run({"-c", "out/spliced.m3u8"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("\nplaylist: no finding\n"), std::string::npos) << result.out;
}

// Byte ranges of one file are its segments: joined back, they are the file.
TEST_F(PlaylistTest, ByteRangesOfOneFileJoinBackToIt) {
  ToolResult result = run({"-o", "joined.ts", "single.m3u8"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(readFile("joined.ts") == readFile("single.ts"));
  ASSERT_EQ(::mkdir(path("each").c_str(), 0755), 0);
  result = run({"-e", "each", "single.m3u8"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string playlist = readFile("each/single.m3u8");
  EXPECT_EQ(playlist.find("BYTERANGE"), std::string::npos) << playlist;
  EXPECT_NE(playlist.find("\nsingle_0.ts\n#EXTINF:1.000000,\nsingle_1.ts\n"), std::string::npos)
      << playlist;
  EXPECT_TRUE(readFile("each/single_0.ts") + readFile("each/single_1.ts") +
                  readFile("each/single_2.ts") ==
              readFile("single.ts"));
  EXPECT_EQ(run({"-c", "each/single.m3u8"}).status, 0);
}

// Segments cut where no keyframe is, under EXT-X-INDEPENDENT-SEGMENTS.
TEST_F(PlaylistTest, IndependentSegmentsStartAtRandomAccessPoints) {
  const ToolResult result = run({"-c", "nokey.m3u8"});
  EXPECT_EQ(result.status, 2);
  const std::string claim =
      " starts with a picture of PID 256 that is no random access point (no IDR, no intra "
      "picture after a sequence header), though EXT-X-INDEPENDENT-SEGMENTS says every segment "
      "can be decoded alone";
  EXPECT_EQ(findingsOf(result.out),
            (std::vector<std::string>{"must fix: line 9 'nokey_1.ts':" + claim,
                                      "must fix: line 13 'nokey_3.ts':" + claim}))
      << result.out;
  // Without the claim, the same segments are no fault.
  EXPECT_EQ(run({"-c", "nokey_ffmpeg.m3u8"}).status, 0);
}

// A multivariant playlist: each variant checked, then against each other;
// a variant cut 0.2 s later is found.
TEST_F(PlaylistTest, VariantsOfAMultivariantPlaylistAgree) {
  ToolResult result = run({"-c", "master.m3u8"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("variant line 7 'var1.m3u8', BANDWIDTH 118800:\nplaylist 'var1.m3u8'"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("across the media playlists:\n  segments, discontinuities and "
                            "durations agree\nmultivariant playlist: no finding\n"),
            std::string::npos)
      << result.out;
  result = run({"-c", "master_late.m3u8"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(findingsOf(result.out),
            (std::vector<std::string>{
                "must fix: line 7 'late.m3u8': segment 2 (line 9) starts +0.200 s from the same "
                "segment of 'var0.m3u8' (more than a frame): players switching between them "
                "skip or repeat pictures",
                "must fix: line 7 'late.m3u8': 1 more segments start more than a frame from "
                "those of 'var0.m3u8'"}))
      << result.out;
  result = run({"-j", "-c", "master_late.m3u8"});
  EXPECT_NE(result.out.find("{\"multivariant\":\"master_late.m3u8\",\"media_playlists\":[{"),
            std::string::npos);
  EXPECT_NE(result.out.find("\"must_fix\":2,\"should_fix\":0}\n"), std::string::npos)
      << result.out;
}

TEST_F(PlaylistTest, Refusals) {
  auto playlist = [](const std::string& body) {
    return "#EXTM3U\n#EXT-X-TARGETDURATION:1\n" + body + "#EXT-X-ENDLIST\n";
  };
  writeFile("http.m3u8", playlist("#EXTINF:1.0,\nvod_0.ts\n#EXTINF:1.0,\nhttp://cdn/a.ts\n"));
  writeFile("key.m3u8", playlist("#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXTINF:1.0,\nvod_0.ts\n"));
  writeFile("map.m3u8", playlist("#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:1.0,\nvod_0.ts\n"));
  writeFile("missing.m3u8", playlist("#EXTINF:1.0,\nvod_0.ts\n#EXTINF:1.0,\ngone.ts\n"));
  writeFile("notlisted.txt", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile:vod_0.ts\n");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"-c", "http.m3u8"},
       "Error: 'http.m3u8' line 6: 'http://cdn/a.ts': vantrel-join reads local files only\n"},
      {{"-c", "key.m3u8"},
       "Error: 'key.m3u8' line 3: encrypted segments cannot be read (METHOD=AES-128)\n"},
      {{"-c", "map.m3u8"},
       "Error: 'map.m3u8' line 3: EXT-X-MAP names a media initialization section (fragmented "
       "MP4): only transport-stream segments are read\n"},
      {{"-c", "missing.m3u8"},
       "Error: 'missing.m3u8' line 6: cannot read segment 'gone.ts': No such file or "
       "directory\n"},
      {{"-c", "vod.m3u8", "vod_0.ts"},
       "Error: a playlist is given alone, not with other inputs: 'vod.m3u8' and 1 more\n"},
      {{"-o", "out.ts", "master.m3u8"},
       "Error: 'master.m3u8' is a multivariant playlist: check it with -c, or join or rewrite "
       "one of its media playlists\n"},
  };
  for (const Case& c : cases) {
    const ToolResult result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.error;
    EXPECT_EQ(result.err, c.error);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(exists("out.ts"));
  // A playlist known by its first line, a file: URI in it.
  EXPECT_EQ(run({"-c", "notlisted.txt"}).status, 0);
}

}  // namespace
