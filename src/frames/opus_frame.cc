#include "frames/opus_frame.h"

namespace {

// Samples at 48 kHz of one frame, by TOC config.
int32_t frameSamples(int config) {
  if (config < 12) {
    constexpr int32_t kSilk[4] = {480, 960, 1920, 2880};
    return kSilk[config % 4];
  }
  if (config < 16) return config % 2 == 0 ? 480 : 960;
  constexpr int32_t kCelt[4] = {120, 240, 480, 960};
  return kCelt[config % 4];
}

}  // namespace

bool readOpusAccessUnit(const uint8_t* bytes, size_t available, OpusFrame& frame) {
  if (available < 3 || bytes[0] != 0x7F || (bytes[1] & 0xE0) != 0xE0) return false;
  const bool startTrim = (bytes[1] & 0x10) != 0;
  const bool endTrim = (bytes[1] & 0x08) != 0;
  const bool extension = (bytes[1] & 0x04) != 0;
  size_t at = 2;
  int32_t size = 0;
  for (;;) {
    if (at >= available) return false;
    const uint8_t byte = bytes[at++];
    size += byte;
    if (byte != 0xFF) break;
  }
  at += (startTrim ? 2 : 0) + (endTrim ? 2 : 0);
  if (extension) {
    if (at >= available) return false;
    at += 1 + bytes[at];
  }
  if (size <= 0 || at >= available) return false;
  const uint8_t toc = bytes[at];
  int frames = 1;
  switch (toc & 3) {
    case 0:
      break;
    case 1:
    case 2:
      frames = 2;
      break;
    default:
      if (at + 1 >= available || size < 2) return false;
      frames = bytes[at + 1] & 0x3F;
      break;
  }
  if (frames == 0) return false;
  frame.length = static_cast<int32_t>(at) + size;
  frame.packetBytes = size;
  frame.samples = frames * frameSamples(toc >> 3);
  frame.sampleRate = 48000;
  frame.channels = (toc & 0x04) != 0 ? 2 : 1;
  return true;
}
