#include "frames/dts_frame.h"

namespace {

// SFREQ: 8, 16, 32 kHz; 11.025, 22.05, 44.1 kHz; 12, 24, 48 kHz; 0 reserved.
constexpr int32_t kSampleRates[16] = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                      44100, 0,    0,     12000, 24000, 48000, 0,     0};

}  // namespace

bool readDtsFrameHeader(const uint8_t* bytes, DtsFrame& frame) {
  if (bytes[0] != 0x7F || bytes[1] != 0xFE || bytes[2] != 0x80 || bytes[3] != 0x01) return false;
  // The 40 bits after the sync word, from FTYPE on.
  const uint64_t bits = uint64_t{bytes[4]} << 32 | uint64_t{bytes[5]} << 24 |
                        uint64_t{bytes[6]} << 16 | uint64_t{bytes[7]} << 8 | bytes[8];
  const int blocks = static_cast<int>(bits >> 26 & 0x7F) + 1;
  const int length = static_cast<int>(bits >> 12 & 0x3FFF) + 1;
  const int sampleRate = kSampleRates[bits >> 2 & 0x0F];
  if (blocks < 6 || length < 96 || sampleRate == 0) return false;
  frame.length = length;
  frame.samples = blocks * 32;
  frame.sampleRate = sampleRate;
  return true;
}
