// Finds the packets of a file by their sync bytes, as a receiver does.
//
// Sync is acquired at a byte 0x47 with 0x47 also at +188, +376, +564 and
// +752 (with fewer whole packets left before the end of the file, at the
// start of each of them). From there a packet starts every 188 bytes. One
// packet whose first byte is not 0x47 is still a packet (a damaged sync
// byte); a second one right after it is a loss of sync: it is no packet,
// and the search starts again at its first byte, one byte at a time. Bytes
// in no packet (before sync, while searching, a short tail) are counted.
#ifndef VANTREL_INSPECT_FRAMER_H_
#define VANTREL_INSPECT_FRAMER_H_

#include <cstddef>
#include <cstdint>

#include "state/packet.h"

// Packets that must begin with a sync byte to acquire sync.
constexpr size_t kSyncPackets = 5;
// Bytes a search may need in hand before it can decide.
constexpr size_t kSyncWindow = kSyncPackets * kPacketSize;

struct Framer {
  bool inSync = false;
  bool previousDamaged = false;  // the last packet's sync byte was not 0x47
  int64_t bytesOutside = 0;
  int64_t lastPacketOffset = -1;  // of the last packet handed over
};

struct SyncSearch {
  bool found = false;
  size_t at = 0;  // where sync is, or where the search must go on
};

// Looks for sync in data from `at`. Without it, `at` is where to look again
// once more bytes follow (at the end of the file: `length`).
SyncSearch searchSync(const uint8_t* data, size_t length, size_t at, bool atEnd);

// Frames the bytes data[0, length), which begin at file offset `offset` and
// follow whatever was framed before. Calls onPacket(packet, offset) for each
// packet and onSyncLoss(offset) for each loss. Returns how many bytes it
// took: the caller hands the others (fewer than kSyncWindow) in again with
// more bytes after them, unless atEnd, when all are taken.
//
// takeRun(packets, count, offset), called where packets follow in sync,
// may take the first of those `count` whole packets that all begin with a
// sync byte, as onPacket would one by one, and says how many it took: a
// caller that has little to do with most packets does it in one loop.
template <typename OnPacket, typename OnSyncLoss, typename TakeRun>
size_t frameBytes(Framer& framer, const uint8_t* data, size_t length, int64_t offset,
                  bool atEnd, OnPacket&& onPacket, OnSyncLoss&& onSyncLoss, TakeRun&& takeRun) {
  size_t at = 0;
  for (;;) {
    if (!framer.inSync) {
      const SyncSearch search = searchSync(data, length, at, atEnd);
      framer.bytesOutside += static_cast<int64_t>(search.at - at);
      at = search.at;
      if (!search.found) return at;
      framer.inSync = true;
    }
    // In locals while the packets go by: the packet step cannot change them.
    bool previousDamaged = framer.previousDamaged;
    int64_t lastPacket = framer.lastPacketOffset;
    while (length - at >= kPacketSize) {
      const size_t run = takeRun(data + at, (length - at) / kPacketSize,
                                 offset + static_cast<int64_t>(at));
      if (run > 0) {
        at += run * kPacketSize;
        lastPacket = offset + static_cast<int64_t>(at - kPacketSize);
        previousDamaged = false;
        continue;
      }
      const uint8_t* packet = data + at;
      const int64_t packetOffset = offset + static_cast<int64_t>(at);
      if (packet[0] != kSyncByte) {
        if (previousDamaged) {
          framer.inSync = false;
          previousDamaged = false;
          onSyncLoss(packetOffset);
          break;
        }
        previousDamaged = true;
      } else {
        previousDamaged = false;
      }
      onPacket(packet, packetOffset);
      lastPacket = packetOffset;
      at += kPacketSize;
    }
    framer.previousDamaged = previousDamaged;
    framer.lastPacketOffset = lastPacket;
    if (framer.inSync) {
      if (!atEnd) return at;
      framer.bytesOutside += static_cast<int64_t>(length - at);
      return length;
    }
  }
}

template <typename OnPacket, typename OnSyncLoss>
size_t frameBytes(Framer& framer, const uint8_t* data, size_t length, int64_t offset,
                  bool atEnd, OnPacket&& onPacket, OnSyncLoss&& onSyncLoss) {
  return frameBytes(framer, data, length, offset, atEnd, onPacket, onSyncLoss,
                    [](const uint8_t*, size_t, int64_t) { return size_t{0}; });
}

#endif  // VANTREL_INSPECT_FRAMER_H_
