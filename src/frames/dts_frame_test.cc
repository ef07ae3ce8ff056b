#include "frames/dts_frame.h"

#include <gtest/gtest.h>

namespace {

TEST(DtsFrameTest, CoreFrameHeaders) {
  struct Case {
    const char* what;
    uint8_t bytes[kDtsHeaderSize];
    bool read;
    int32_t length, samples, sampleRate;
  };
  const Case cases[] = {
      // ffmpeg's encoder: 16 blocks (512 samples), 1024 bytes, 48 kHz.
      {"48 kHz", {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x3F, 0xF0, 0x35, 0xE0}, true, 1024, 512, 48000},
      // 32 blocks (1024 samples), 2013 bytes, 44.1 kHz (SFREQ 8).
      {"44.1 kHz", {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x7C, 0x7D, 0xC0, 0x20, 0x00}, true, 2013, 1024, 44100},
      {"no sync word", {0x7F, 0xFE, 0x80, 0x00, 0xFC, 0x3C, 0x3F, 0xF0, 0x35, 0xE0}, false, 0, 0, 0},
      // SFREQ 4 is reserved.
      {"a reserved rate", {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x3F, 0xF0, 0x10, 0xE0}, false, 0, 0, 0},
      // FSIZE 94: a frame under the least the standard allows (96 bytes).
      {"too short a frame", {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x05, 0xE0, 0x34, 0xE0}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DtsFrame frame;
    ASSERT_EQ(readDtsFrameHeader(c.bytes, frame), c.read) << c.what;
    if (!c.read) continue;
    EXPECT_EQ(frame.length, c.length) << c.what;
    EXPECT_EQ(frame.samples, c.samples) << c.what;
    EXPECT_EQ(frame.sampleRate, c.sampleRate) << c.what;
  }
}

}  // namespace
