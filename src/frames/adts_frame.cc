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

int32_t readPceChannels(BitReader& bits) {
  bits.skip(4 + 2 + 4);  // element_instance_tag, object_type, sampling_frequency_index
  const uint32_t front = bits.bits(4);
  const uint32_t side = bits.bits(4);
  const uint32_t back = bits.bits(4);
  const uint32_t lfe = bits.bits(2);
  bits.skip(3 + 4);  // num_assoc_data_elements, num_valid_cc_elements
  if (bits.bits(1) != 0) bits.skip(4);  // mono mixdown
  if (bits.bits(1) != 0) bits.skip(4);  // stereo mixdown
  if (bits.bits(1) != 0) bits.skip(3);  // matrix mixdown
  int32_t channels = static_cast<int32_t>(lfe);
  for (uint32_t i = 0; i < front + side + back; ++i) {
    channels += bits.bits(1) != 0 ? 2 : 1;
    bits.skip(4);
  }
  bits.skip(4 * lfe);
  return bits.overrun ? 0 : channels;
}

int32_t adtsPceChannels(const uint8_t* bytes, size_t available) {
  if (available < kAdtsHeaderSize) return 0;
  const bool protectionAbsent = (bytes[1] & 0x01) != 0;
  const int blocks = (bytes[6] & 0x03) + 1;
  // With a CRC: the positions of the blocks after the first (16 bits
  // each), then the CRC.
  const size_t start = kAdtsHeaderSize + (protectionAbsent ? 0 : 2 * (blocks - 1) + 2);
  if (available <= start) return 0;
  BitReader bits{bytes + start, available - start};
  if (bits.bits(3) != 5) return 0;  // ID_PCE
  return readPceChannels(bits);
}
