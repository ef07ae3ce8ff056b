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

// The next packet framed, at offset, whose 188 bytes lie in hand.
void feedPacket(Inspection& inspection, const uint8_t* packet, int64_t offset,
                const BytesInHand& hand);

// Sync was lost at offset.
void feedSyncLoss(Inspection& inspection, int64_t offset);

// The end of the file: the packets still waiting are timed from the last
// reference PCR on.
void feedEnd(Inspection& inspection, const BytesInHand& hand);

#endif  // VANTREL_INSPECT_PACKET_FEED_H_
