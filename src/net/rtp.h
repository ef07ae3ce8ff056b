// RTP (RFC 3550) around transport stream packets (payload type 33,
// RFC 2250): the header is read to find the payload, and the sequence
// numbers and timestamps are followed for what the network did.
//
//   byte 0:  vv p x cccc   v = 2, p = padding at the end (its last byte
//                          counts it), x = a header extension follows the
//                          CSRCs, c = CSRC count
//   byte 1:  m ppppppp     p = payload type (33: MP2T)
//   bytes 2-3: sequence number; 4-7: timestamp (90 kHz for MP2T); 8-11: SSRC
//   then c CSRCs of 4 bytes; with x, 2 bytes of profile, a 2-byte length
//   in 32-bit words, and those words.
#ifndef VANTREL_NET_RTP_H_
#define VANTREL_NET_RTP_H_

#include <cstddef>
#include <cstdint>

struct RtpHeader {
  uint8_t payloadType = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  size_t payloadStart = 0;  // bytes into the datagram
  size_t payloadEnd = 0;    // before the padding
};

// Reads the header of a datagram. False when it is no RTP version 2 packet
// or its fields run past its end.
bool readRtpHeader(const uint8_t* datagram, size_t length, RtpHeader& header);

// What the sequence numbers and timestamps of one stream showed, following
// RFC 3550 appendix A.1: a datagram a little ahead of the highest sequence
// number moves it on ("less than MAX_DROPOUT" ahead), one a little behind
// is late or a copy ("duplicate or reordered packet"), and one of "a very
// large jump" starts a new source only when the next one follows it ("Two
// sequential packets -- assume that the other side restarted without
// telling us so just re-sync (i.e., pretend this was the first packet)");
// a new SSRC is a new source at once. Losses are the datagrams expected
// and not received (A.3), each counted once it lies 32 sequence numbers
// behind the highest without having come: counts only go up, and one late
// by fewer is reordered, never lost. A new source keeps the counts and the
// jitter and starts its transit time afresh.
struct RtpStats {
  int64_t datagrams = 0;
  int64_t lost = 0;          // expected, not received, and now past waiting for
  int64_t duplicated = 0;    // the same sequence number again
  int64_t reordered = 0;     // arrived after a later one
  int64_t otherPayload = 0;  // not payload type 33
  int64_t restarts = 0;      // new sources: a new SSRC, or a jump confirmed
  int64_t gaps = 0;          // times the highest moved on by more than one
  double jitterTicks = 0;    // RFC 3550 interarrival jitter, 90 kHz ticks
  // Follow-up state.
  bool started = false;
  uint32_t ssrc = 0;
  uint16_t highest = 0;
  uint64_t seen = 0;  // bit k: highest - k arrived
  int span = 0;       // bits of `seen` that belong to this source (at most 32)
  bool jumped = false;  // a datagram far from the highest came ...
  uint16_t afterJump = 0;  // ... and the next of its source would be this
  bool hasTransit = false;
  double lastTransit = 0;
};

// Follows one datagram that arrived at `arrivalSeconds` (any fixed origin).
// Returns false when it repeats one already taken (its payload is a copy).
bool followRtp(RtpStats& stats, const RtpHeader& header, double arrivalSeconds);

// The datagrams still awaited within the last 32: lost if the stream ends.
int64_t rtpAwaited(const RtpStats& stats);

#endif  // VANTREL_NET_RTP_H_
