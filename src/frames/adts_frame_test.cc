#include "frames/adts_frame.h"

#include <gtest/gtest.h>

namespace {

// channel_configuration 7 is 7.1: eight channels; 0 leaves them to a
// program config element.
TEST(AdtsFrameTest, ChannelsByConfiguration) {
  const int32_t expected[8] = {0, 1, 2, 3, 4, 5, 6, 8};
  for (uint32_t configuration = 0; configuration < 8; ++configuration) {
    // 48 kHz (index 3), a frame of 100 bytes, one raw data block.
    const uint8_t header[7] = {0xFF, 0xF1, static_cast<uint8_t>(0x4C | configuration >> 2),
                               static_cast<uint8_t>((configuration & 3) << 6), 0x0C, 0x9F, 0xFC};
    AdtsFrame frame;
    ASSERT_TRUE(readAdtsHeader(header, frame)) << configuration;
    EXPECT_EQ(frame.channels, expected[configuration]) << configuration;
    EXPECT_EQ(frame.sampleRate, 48000);
    EXPECT_EQ(frame.length, 100);
  }
  EXPECT_EQ(aacChannelsOf(12), 0);  // beyond ADTS's three bits: not known here
}

}  // namespace
