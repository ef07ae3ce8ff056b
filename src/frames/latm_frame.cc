#include "frames/latm_frame.h"

namespace {

constexpr int32_t kAacSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                         22050, 16000, 12000, 11025, 8000,  7350};

// Reads bits most significant first; reading past the end fails.
struct BitReader {
  const uint8_t* bytes;
  size_t length;
  size_t position = 0;  // in bits
  bool failed = false;

  uint32_t read(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (position >= length * 8) {
        failed = true;
        return 0;
      }
      value = value << 1 | ((bytes[position / 8] >> (7 - position % 8)) & 1);
      ++position;
    }
    return value;
  }
};

uint32_t latmValue(BitReader& bits) {
  const int bytesForValue = static_cast<int>(bits.read(2));
  return bits.read(8 * (bytesForValue + 1));
}

bool readStreamMuxConfig(BitReader& bits, LatmConfig& config) {
  const uint32_t version = bits.read(1);
  if (version == 1) {
    if (bits.read(1) != 0) return false;  // audioMuxVersionA
    latmValue(bits);                      // taraBufferFullness
  }
  bits.read(1);  // allStreamsSameTimeFraming
  const int subFrames = static_cast<int>(bits.read(6)) + 1;
  if (bits.read(4) != 0 || bits.read(3) != 0) return false;  // one program, one layer
  if (version == 1) latmValue(bits);  // the config's length
  uint32_t objectType = bits.read(5);
  if (objectType == 31) objectType = 32 + bits.read(6);
  const uint32_t rateIndex = bits.read(4);
  int32_t rate = 0;
  if (rateIndex == 15) {
    rate = static_cast<int32_t>(bits.read(24));
  } else if (rateIndex < 13) {
    rate = kAacSampleRates[rateIndex];
  }
  if (bits.failed || objectType == 0 || rate <= 0) return false;
  config.sampleRate = rate;
  config.subFrames = subFrames;
  return true;
}

}  // namespace

bool readLoasFrame(const uint8_t* bytes, size_t available, LatmConfig& config,
                   LatmFrame& frame) {
  if (available < kLoasHeaderSize || bytes[0] != 0x56 || (bytes[1] & 0xE0) != 0xE0) return false;
  const int32_t length = kLoasHeaderSize + ((bytes[1] & 0x1F) << 8 | bytes[2]);
  if (length <= kLoasHeaderSize) return false;
  BitReader bits{bytes + kLoasHeaderSize, available - kLoasHeaderSize};
  const uint32_t sameStreamMux = bits.read(1);
  if (bits.failed) return false;
  if (sameStreamMux == 0) {
    LatmConfig read = config;
    if (!readStreamMuxConfig(bits, read)) return false;
    config = read;
  }
  if (config.sampleRate == 0) return false;
  frame.length = length;
  frame.samples = 1024 * config.subFrames;
  frame.sampleRate = config.sampleRate;
  return true;
}
