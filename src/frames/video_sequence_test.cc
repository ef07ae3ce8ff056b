#include "frames/video_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Headers as ffmpeg's encoders wrote them in the fixtures (160x90 pictures).
constexpr const char* kH264Sps25 = "6764000bacd9428df93011000003000100000300320f14299600";
constexpr const char* kHevcVps = "40010c01ffff01600000030090000003000003003c95940900";
constexpr const char* kHevcSps5994 =
    "42010101600000030090000003000003003ca0142061f26595952930bc05a02000007d20001d4c0100";
constexpr const char* kMpeg2Sequence25 = "b30a005a33ffffe018";

TEST(VideoSequenceTest, FrameDurationsOfRealHeaders) {
  struct Case {
    const char* hex;
    VideoSyntax syntax;
    bool found;
    int64_t ticks;
    int32_t width;
  };
  const Case cases[] = {
      {kH264Sps25, VideoSyntax::kH264, true, 3600, 160},
      {kH264Sps25, VideoSyntax::kAny, true, 3600, 160},
      {kH264Sps25, VideoSyntax::kHevc, false, 0, 0},
      // x265 times the stream in its SPS's VUI, not in its VPS.
      {kHevcVps, VideoSyntax::kHevc, false, 0, 0},
      {kHevcSps5994, VideoSyntax::kHevc, true, 1502, 160},  // 1501.5 rounded
      {kMpeg2Sequence25, VideoSyntax::kMpeg2, true, 3600, 160},
      {kMpeg2Sequence25, VideoSyntax::kH264, false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = fromHex(c.hex);
    VideoSequence sequence;
    EXPECT_EQ(readVideoSequence(bytes.data(), bytes.size(), c.syntax, sequence), c.found)
        << c.hex;
    if (!c.found) continue;
    EXPECT_EQ(frameTicksOf(sequence), c.ticks) << c.hex;
    EXPECT_EQ(sequence.width, c.width) << c.hex;
  }
}

// Cut short before its timing, or with bytes that are no header (an MPEG-2
// slice whose start code value reads as an H.264 SPS), nothing is found.
TEST(VideoSequenceTest, ShortOrFalseHeadersAreNone) {
  for (const char* hex : {kH264Sps25, kHevcSps5994}) {
    const std::vector<uint8_t> whole = fromHex(hex);
    // The last bytes after the timing fields are not needed.
    for (size_t length = 1; length + 6 <= whole.size(); ++length) {
      const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + length);
      VideoSequence sequence;
      EXPECT_FALSE(readVideoSequence(bytes.data(), bytes.size(), VideoSyntax::kAny, sequence))
          << hex << " cut to " << length;
    }
  }
  const std::vector<uint8_t> slice = {0x07, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  VideoSequence sequence;
  EXPECT_FALSE(readVideoSequence(slice.data(), slice.size(), VideoSyntax::kAny, sequence));
  // Bits all ones make the longest fields: read within the bytes (the
  // sanitizer builds check), whatever they are found to say.
  for (const uint8_t first : {0x67, 0x42, 0x40}) {
    for (const uint8_t fill : {0x00, 0xFF}) {
      std::vector<uint8_t> bytes(300, fill);
      bytes[0] = first;
      bytes[1] = 0x01;
      readVideoSequence(bytes.data(), bytes.size(), VideoSyntax::kAny, sequence);
    }
  }
}

// The scan finds a header whose start code and bytes lie across packets,
// one byte at a time, behind a VPS without timing.
TEST(VideoSequenceTest, ScanFindsAHeaderAcrossPackets) {
  std::vector<uint8_t> stream = {0x00, 0x00, 0x01, 0x09, 0xF0};  // an access unit delimiter
  for (const char* hex : {kHevcVps, kHevcSps5994}) {
    stream.insert(stream.end(), {0x00, 0x00, 0x01});
    const std::vector<uint8_t> header = fromHex(hex);
    stream.insert(stream.end(), header.begin(), header.end());
  }
  stream.insert(stream.end(), {0x00, 0x00, 0x01, 0x44, 0x01});  // a PPS follows
  VideoSequenceScan scan;
  scan.syntax = VideoSyntax::kHevc;
  for (const uint8_t byte : stream) scanVideoSequence(scan, &byte, 1);
  ASSERT_TRUE(scan.found);
  EXPECT_EQ(frameTicksOf(scan.sequence), 1502);
}

}  // namespace
