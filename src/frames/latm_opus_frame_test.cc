#include <gtest/gtest.h>

#include <vector>

#include "frames/latm_frame.h"
#include "frames/opus_frame.h"

TEST(LatmFrameTest, FramesOfARealMuxer) {
  // ffmpeg's LOAS frames: a config, then frames that use the same mux.
  LatmConfig config;
  LatmFrame frame;
  const std::vector<uint8_t> first48 = {0x56, 0xE0, 0xC7, 0x20, 0x00, 0x11, 0x88, 0x1F,
                                        0xE6, 0x06, 0xF0, 0x10, 0x00, 0x00, 0x00, 0x00};
  ASSERT_TRUE(readLoasFrame(first48.data(), first48.size(), config, frame));
  EXPECT_EQ(frame.length, 202);
  EXPECT_EQ(frame.samples, 1024);
  EXPECT_EQ(frame.sampleRate, 48000);
  const std::vector<uint8_t> same = {0x56, 0xE0, 0xED, 0xF5, 0x80, 0x9A, 0x4C, 0x6D};
  ASSERT_TRUE(readLoasFrame(same.data(), same.size(), config, frame));
  EXPECT_EQ(frame.length, 240);
  EXPECT_EQ(frame.sampleRate, 48000);

  LatmConfig other;
  const std::vector<uint8_t> first44 = {0x56, 0xE1, 0x20, 0x20, 0x00, 0x12, 0x08, 0x1F,
                                        0xE7, 0xF8, 0xCE, 0xF0, 0x00, 0x00, 0x00, 0x00};
  ASSERT_TRUE(readLoasFrame(first44.data(), first44.size(), other, frame));
  EXPECT_EQ(frame.length, 291);
  EXPECT_EQ(frame.sampleRate, 44100);
  // The same mux before any config, a broken syncword, two programs.
  LatmConfig none;
  EXPECT_FALSE(readLoasFrame(same.data(), same.size(), none, frame));
  std::vector<uint8_t> broken = first48;
  broken[1] = 0xC0;
  EXPECT_FALSE(readLoasFrame(broken.data(), broken.size(), none, frame));
  std::vector<uint8_t> programs = first48;
  programs[4] = 0x40;  // numProgram 1 (0 counts one program)
  EXPECT_FALSE(readLoasFrame(programs.data(), programs.size(), none, frame));
}

TEST(OpusFrameTest, AccessUnitsOfARealMuxer) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t length;
    int32_t samples;
  };
  const Case cases[] = {
      // ffmpeg's first access unit: start trim, au_size 255 + 45, CELT 20 ms.
      {{0x7F, 0xF0, 0xFF, 0x2D, 0x01, 0x38, 0xF8, 0xB4}, 306, 960},
      {{0x7F, 0xE0, 0xB5, 0xF8, 0xAD, 0x69}, 184, 960},
      // Made by hand: SILK 60 ms twice; CELT 2.5 ms, three frames.
      {{0x7F, 0xE0, 0x10, 0x1D, 0x00}, 19, 5760},
      {{0x7F, 0xE0, 0x10, 0x83, 0x03}, 19, 360},
  };
  for (const Case& c : cases) {
    OpusFrame frame;
    ASSERT_TRUE(readOpusAccessUnit(c.bytes.data(), c.bytes.size(), frame));
    EXPECT_EQ(frame.length, c.length);
    EXPECT_EQ(frame.samples, c.samples);
    EXPECT_EQ(frame.sampleRate, 48000);
  }
  const std::vector<uint8_t> refused[] = {
      {0x7F, 0xC0, 0x10, 0xF8},        // prefix broken
      {0x7F, 0xE0, 0xFF, 0xFF},        // au_size runs past the bytes
      {0x7F, 0xE0, 0x10, 0x83, 0x00},  // code 3 with no frame
  };
  for (const std::vector<uint8_t>& bytes : refused) {
    OpusFrame frame;
    EXPECT_FALSE(readOpusAccessUnit(bytes.data(), bytes.size(), frame));
  }
}
