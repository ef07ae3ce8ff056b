// The Media Delivery Index of RFC 4445 for one stream: the Delay Factor
// and the Media Loss Rate, over intervals of a second.
//
// A virtual buffer fills with each datagram's bytes as it arrives and
// drains at the stream's rate (from its PCRs, or as given). The Delay
// Factor of an interval is the spread of that buffer over the interval (its
// highest after an arrival less its lowest before one) over the rate: how
// long a receiver must buffer to absorb the arrival's jitter. The Media
// Loss Rate is the packets lost in the interval per second of it (a packet
// sent twice is no loss). Without a rate to drain at, or without an
// arrival in the interval, no Delay Factor is measured: -1.
//
// The intervals lie on a fixed grid (whole multiples of their length from
// the clock's zero), so that a sender's pauses do not stretch them and
// each period of a report holds the intervals that ended in it.
#ifndef VANTREL_NET_MDI_H_
#define VANTREL_NET_MDI_H_

#include <cstdint>

struct MdiMeter {
  double interval = 1.0;  // seconds
  bool started = false;
  double intervalEnd = 0;  // seconds
  bool arrivedInInterval = false;
  double lastArrival = 0;
  double buffer = 0;  // bytes, relative
  double lowest = 0;
  double highest = 0;
  double rate = 0;  // bits per second the buffer drains at, the last known
  int64_t missingAtStart = 0;  // the losses counted when the interval began
  int64_t missingSeen = 0;     // ... and by the last arrival
  // Of the last whole interval, and the worst of the period in hand.
  double delayFactorMs = -1;
  double lossRate = 0;
  double worstDelayFactorMs = -1;
  double worstLossRate = 0;
};

// A datagram of `bytes` arrived at `seconds`; the stream drains at
// `bitsPerSecond` (0: unknown, then no Delay Factor is measured);
// `missing` is the stream's count of lost packets so far. Intervals that
// ended before it are closed first.
void mdiArrive(MdiMeter& meter, double seconds, int64_t bytes, double bitsPerSecond,
               int64_t missing);

// Closes the intervals that ended by `seconds` (at a period's end), with
// the losses counted by then.
void mdiCloseIntervals(MdiMeter& meter, double seconds, int64_t missing);

// The worst of the period, and a new period.
void mdiStartPeriod(MdiMeter& meter);

#endif  // VANTREL_NET_MDI_H_
