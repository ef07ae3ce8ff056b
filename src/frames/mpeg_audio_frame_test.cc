#include "frames/mpeg_audio_frame.h"

#include <gtest/gtest.h>

TEST(MpegAudioFrameTest, HeadersOfRealEncoders) {
  // First frames of ffmpeg's mp2 and libmp3lame encoders; each file's frames
  // chain by these lengths to its last byte.
  struct Case {
    uint32_t header;
    int32_t length;
    int32_t samples;
    int32_t sampleRate;
  };
  const Case cases[] = {
      {0xFFFD84C4, 384, 1152, 48000},  // MPEG-1 layer II, 128 kbit/s
      {0xFFFD48C4, 288, 1152, 32000},  // MPEG-1 layer II, 64 kbit/s
      {0xFFF584C4, 384, 1152, 24000},  // MPEG-2 layer II, 64 kbit/s
      {0xFFFB90C0, 417, 1152, 44100},  // MPEG-1 layer III, 128 kbit/s
      {0xFFFB92C4, 418, 1152, 44100},  // the same, padded
      {0xFFF380C0, 208, 576, 22050},   // MPEG-2 layer III, 64 kbit/s
      {0xFFE340C0, 208, 576, 11025},   // MPEG-2.5 layer III, 32 kbit/s
      {0xFFFFE000, 484, 384, 44100},   // MPEG-1 layer I, 448 kbit/s: 121 slots of 4 bytes
  };
  for (const Case& c : cases) {
    MpegAudioFrame frame;
    ASSERT_TRUE(readMpegAudioHeader(c.header, frame)) << std::hex << c.header;
    EXPECT_EQ(frame.length, c.length) << std::hex << c.header;
    EXPECT_EQ(frame.samples, c.samples) << std::hex << c.header;
    EXPECT_EQ(frame.sampleRate, c.sampleRate) << std::hex << c.header;
  }
}

TEST(MpegAudioFrameTest, ReservedAndUnknownValuesAreNoFrame) {
  const uint32_t refused[] = {
      0xFFFD84C4 & ~0x00200000u,  // sync broken
      0xFFED84C4,                 // version 01, reserved
      0xFFF984C4,                 // layer 00, reserved
      0xFFFD04C4,                 // bitrate 0, free format
      0xFFFDF4C4,                 // bitrate 15
      0xFFFD8CC4,                 // sampling rate 3, reserved
      0xFFFD84C6,                 // emphasis 10, reserved
      0x000001C0,                 // a PES start code
  };
  for (const uint32_t header : refused) {
    MpegAudioFrame frame;
    EXPECT_FALSE(readMpegAudioHeader(header, frame)) << std::hex << header;
  }
}
