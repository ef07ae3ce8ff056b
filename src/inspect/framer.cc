#include "inspect/framer.h"

#include <algorithm>
#include <cstring>

SyncSearch searchSync(const uint8_t* data, size_t length, size_t at, bool atEnd) {
  for (;;) {
    if (!atEnd && length - at < kSyncWindow) return {false, at};
    if (at >= length) return {false, length};
    const void* found = std::memchr(data + at, kSyncByte, length - at);
    // Bytes without a sync byte can start no packet.
    if (found == nullptr) return {false, length};
    at = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
    const size_t remaining = length - at;
    if (!atEnd && remaining < kSyncWindow) return {false, at};
    const size_t wholePackets = std::min(remaining / kPacketSize, kSyncPackets);
    if (wholePackets == 0) return {false, length};
    bool allSync = true;
    for (size_t packet = 1; packet < wholePackets && allSync; ++packet) {
      allSync = data[at + packet * kPacketSize] == kSyncByte;
    }
    if (allSync) return {true, at};
    ++at;
  }
}
