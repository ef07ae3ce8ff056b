#include "frames/adts_frame.h"

const int32_t kAdtsSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000,
                                      24000, 22050, 16000, 12000, 11025, 8000,
                                      7350,  0,     0,     0};

bool readAdtsHeader(const uint8_t* bytes, AdtsFrame& frame) {
  if (bytes[0] != 0xFF || (bytes[1] & 0xF6) != 0xF0) return false;
  const int32_t rate = kAdtsSampleRates[bytes[2] >> 2 & 0xF];
  const int32_t length = (bytes[3] & 0x03) << 11 | bytes[4] << 3 | bytes[5] >> 5;
  if (rate == 0 || length < kAdtsHeaderSize) return false;
  frame.length = length;
  frame.samples = ((bytes[6] & 0x03) + 1) * kAdtsBlockSamples;
  frame.sampleRate = rate;
  frame.channels = aacChannelsOf((bytes[2] & 0x01) << 2 | bytes[3] >> 6);
  return true;
}

int32_t aacChannelsOf(uint32_t configuration) {
  if (configuration == 7) return 8;
  return configuration <= 6 ? static_cast<int32_t>(configuration) : 0;
}
