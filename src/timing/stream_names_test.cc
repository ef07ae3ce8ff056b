#include "timing/stream_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

TEST(StreamNamesTest, ExactValuesBeforeRanges) {
  EXPECT_STREQ(classifyStreamId(0x00), "reserved");
  EXPECT_STREQ(classifyStreamId(0x1B), "ITU-T H.264 (h264 Video)");
  EXPECT_STREQ(classifyStreamId(0xBD), "non-MPEG Audio, subpictures");
  EXPECT_STREQ(classifyStreamId(0xBC), "unknown");
  EXPECT_STREQ(classifyStreamId(0xC0), "audio");
  EXPECT_STREQ(classifyStreamId(0xD1), "DIRAC Video");
  EXPECT_STREQ(classifyStreamId(0xDF), "audio");
  EXPECT_STREQ(classifyStreamId(0xE0), "video");
  EXPECT_STREQ(classifyStreamId(0xEA), "VC-1 Video");
  EXPECT_STREQ(classifyStreamId(0xF0), "unknown");
}

TEST(StreamNamesTest, AllValuesByName) {
  std::map<std::string, int> counts;
  for (int id = 0; id < 256; ++id) ++counts[classifyStreamId(static_cast<uint8_t>(id))];
  EXPECT_EQ(counts["audio"], 31);   // 0xC0-0xDF but 0xD1
  EXPECT_EQ(counts["video"], 15);   // 0xE0-0xEF but 0xEA
  EXPECT_EQ(counts["unknown"], 256 - 31 - 15 - 26);
  EXPECT_EQ(counts.size(), 3u + 26u);
  EXPECT_EQ(classifyStreamId(0xC0), kAudioStreamName);
}

}  // namespace
