// Hands the framed packets of a file to the inspection in file order, each
// once its file time is known.
//
// A packet's time is interpolated between the reference PCRs before and
// after it, so the packets after the last reference PCR wait for the next
// one. They wait in the caller's bytes: the caller keeps every byte from
// firstWaitingOffset() on in hand. At most kMostBytesWaiting bytes wait:
// past that (PCRs that stopped, or come further apart than a stream of
// over 100 Mbit/s fills it in a second) the waiting packets are timed
// from the last reference PCR at the last rate, and so are the packets
// after them until the next reference PCR.
#ifndef VANTREL_INSPECT_PACKET_FEED_H_
#define VANTREL_INSPECT_PACKET_FEED_H_

#include <climits>
#include <cstdint>

#include "inspect/inspection.h"

constexpr int64_t kMostBytesWaiting = int64_t{16} << 20;

// The bytes the caller has in hand: data[0] lies at file offset `offset`.
struct BytesInHand {
  const uint8_t* data;
  int64_t offset;
};

// The offset of the first byte a waiting packet needs, or INT64_MAX.
inline int64_t firstWaitingOffset(const Inspection& inspection) {
  if (inspection.waitingHead == inspection.waiting.size()) return INT64_MAX;
  return inspection.waiting[inspection.waitingHead].offset;
}

// Every step of feedPacket but the common one's.
void feedUncommonPacket(Inspection& inspection, const uint8_t* packet, int64_t offset,
                        const BytesInHand& hand);

// A packet with a PCR, whose sync byte is in place (a damaged header may
// carry any PID).
inline bool carriesPcr(const uint8_t* packet) {
  return packet[0] == kSyncByte && (packet[3] & 0x20) != 0 && packet[4] >= 7 &&
         (packet[5] & 0x10) != 0;
}

// The next packet framed, at offset, whose 188 bytes lie in hand.
inline void feedPacket(Inspection& inspection, const uint8_t* packet, int64_t offset,
                       const BytesInHand& hand) {
  // The common packet: no PCR, right after the last one waiting.
  if (offset == inspection.waitingRunEnd && offset < inspection.waitingLimit &&
      (packet[3] & 0x20) == 0) {
    ++inspection.waiting.back().packets;
    inspection.waitingRunEnd += kPacketSize;
    return;
  }
  feedUncommonPacket(inspection, packet, offset, hand);
}

// The packets at `packets` (count of them, the first at offset) that go on
// the last waiting run as common ones (a sync byte, no adaptation field, so
// no PCR): added to it in one go. Returns how many.
inline size_t feedCommonRun(Inspection& inspection, const uint8_t* packets, size_t count,
                            int64_t offset) {
  if (offset != inspection.waitingRunEnd || offset >= inspection.waitingLimit) return 0;
  // Those before the limit of the bytes that may wait.
  const int64_t room = (inspection.waitingLimit - offset - 1) / kPacketSize + 1;
  if (static_cast<int64_t>(count) > room) count = static_cast<size_t>(room);
  size_t n = 0;
  while (n < count && packets[0] == kSyncByte && (packets[3] & 0x20) == 0) {
    ++n;
    packets += kPacketSize;
  }
  inspection.waiting.back().packets += static_cast<int64_t>(n);
  inspection.waitingRunEnd += static_cast<int64_t>(n) * kPacketSize;
  return n;
}

// Framing has taken every byte before framedTo: packets that have waited
// kMostBytesWaiting bytes or more are timed now, so that a long stretch in
// which no packet (and so no PCR) is found keeps no more in hand.
void feedFramedTo(Inspection& inspection, int64_t framedTo, const BytesInHand& hand);

// Sync was lost at offset.
void feedSyncLoss(Inspection& inspection, int64_t offset);

// The end of the file: the packets still waiting are timed from the last
// reference PCR on.
void feedEnd(Inspection& inspection, const BytesInHand& hand);

#endif  // VANTREL_INSPECT_PACKET_FEED_H_
