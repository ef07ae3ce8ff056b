#include "frames/ac3_frame.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Ac3FrameTest, SyncInformationOfRealEncoders) {
  // First frames of ffmpeg's ac3 and eac3 encoders; each file's frames chain
  // by these lengths to its last byte.
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t length;
    int32_t samples;
    int32_t sampleRate;
    bool enhanced;
  };
  const Case cases[] = {
      {{0x0B, 0x77, 0x32, 0xB5, 0x14, 0x40}, 768, 1536, 48000, false},   // 192 kbit/s
      {{0x0B, 0x77, 0x4F, 0xC7, 0x50, 0x40}, 556, 1536, 44100, false},   // 128 kbit/s
      {{0x0B, 0x77, 0x95, 0x2F, 0x8C, 0x40}, 576, 1536, 32000, false},   // 96 kbit/s
      {{0x0B, 0x77, 0x00, 0xBF, 0x32, 0x87}, 384, 1536, 48000, true},    // 96 kbit/s
      {{0x0B, 0x77, 0x01, 0x15, 0x72, 0x87}, 556, 1536, 44100, true},    // 128 kbit/s
      {{0x0B, 0x77, 0x00, 0xBF, 0xB2, 0x87}, 384, 1536, 32000, true},
      // Made by hand: E-AC-3 of two blocks, and at a reduced rate.
      {{0x0B, 0x77, 0x00, 0x3F, 0x12, 0x80}, 128, 512, 48000, true},
      {{0x0B, 0x77, 0x00, 0x3F, 0xD2, 0x80}, 128, 1536, 22050, true},
  };
  for (const Case& c : cases) {
    Ac3Frame frame;
    ASSERT_TRUE(readAc3SyncInfo(c.bytes.data(), frame));
    EXPECT_EQ(frame.length, c.length);
    EXPECT_EQ(frame.samples, c.samples);
    EXPECT_EQ(frame.sampleRate, c.sampleRate);
    EXPECT_EQ(frame.enhanced, c.enhanced);
    EXPECT_TRUE(frame.addsTime);
  }
  // Made by hand: a dependent substream and a second independent one go
  // with the first one's frame.
  for (const uint8_t streamBits : {uint8_t{0x40}, uint8_t{0x08}}) {
    const uint8_t bytes[] = {0x0B, 0x77, streamBits, 0x3F, 0x32, 0x80};
    Ac3Frame frame;
    ASSERT_TRUE(readAc3SyncInfo(bytes, frame));
    EXPECT_FALSE(frame.addsTime);
  }
}

TEST(Ac3FrameTest, ReservedValuesAreNoFrame) {
  const std::vector<std::vector<uint8_t>> refused = {
      {0x0B, 0x78, 0x32, 0xB5, 0x14, 0x40},  // syncword
      {0x0B, 0x77, 0x32, 0xB5, 0xD4, 0x40},  // AC-3 fscod 3
      {0x0B, 0x77, 0x32, 0xB5, 0x26, 0x40},  // frmsizecod 38
      {0x0B, 0x77, 0x32, 0xB5, 0x14, 0x48},  // bsid 9
      {0x0B, 0x77, 0x00, 0xBF, 0xF2, 0x87},  // E-AC-3 reduced rate code 3
      {0x0B, 0x77, 0x32, 0xB5, 0x14, 0x88},  // bsid 17
  };
  for (const std::vector<uint8_t>& bytes : refused) {
    Ac3Frame frame;
    EXPECT_FALSE(readAc3SyncInfo(bytes.data(), frame));
  }
}
