#include "timing/frame_chain.h"

#include <algorithm>
#include <cstring>

void feedFrameChain(FrameChain& chain, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    if (chain.skipBytes > 0) {
      const size_t passed = static_cast<size_t>(std::min<int64_t>(chain.skipBytes, length));
      chain.skipBytes -= static_cast<int64_t>(passed);
      bytes += passed;
      length -= passed;
      continue;
    }
    const size_t wanted = static_cast<size_t>(kAc3SyncInfoSize - chain.headerLength);
    const size_t taken = std::min(wanted, length);
    std::memcpy(chain.header + chain.headerLength, bytes, taken);
    chain.headerLength += static_cast<int>(taken);
    bytes += taken;
    length -= taken;
    if (chain.headerLength < kAc3SyncInfoSize) return;
    Ac3Frame frame;
    if (readAc3SyncInfo(chain.header, frame)) {
      chain.samples += frame.samples;
      chain.lastFrameSamples = frame.samples;
      chain.sampleRate = frame.sampleRate;
      chain.skipBytes = frame.length - kAc3SyncInfoSize;
      chain.headerLength = 0;
    } else {
      // Not a frame here: look again one byte on.
      std::memmove(chain.header, chain.header + 1, kAc3SyncInfoSize - 1);
      chain.headerLength = kAc3SyncInfoSize - 1;
    }
  }
}
