// The Media Delivery Index of RFC 4445 for one stream: the Delay Factor
// and the Media Loss Rate, over intervals of a second.
//
// A virtual buffer fills with each datagram's bytes as it arrives and
// drains at the stream's rate (from its PCRs, or as given). The Delay
// Factor of an interval is the spread of that buffer over the interval (its
// highest after an arrival less its lowest before one) over the rate: how
// long a receiver must buffer to absorb the arrival's jitter. The Media
// Loss Rate is the packets lost in the interval per second (a packet sent
// twice is no loss). Without a rate to drain at, no Delay Factor is
// measured: -1.
#ifndef VANTREL_NET_MDI_H_
#define VANTREL_NET_MDI_H_

#include <cstdint>

struct MdiMeter {
  bool started = false;
  double intervalStart = 0;  // seconds
  double lastArrival = 0;
  double buffer = 0;  // bytes, relative
  double lowest = 0;
  double highest = 0;
  int64_t missingAtStart = 0;
  // Of the last whole interval, and the worst of the period in hand.
  double delayFactorMs = -1;
  double lossRate = 0;
  double worstDelayFactorMs = -1;
  double worstLossRate = 0;
};

// A datagram of `bytes` arrived at `seconds`; the stream drains at
// `bitsPerSecond` (0: unknown, then no Delay Factor is measured);
// `missing` is the stream's count of lost packets so far.
void mdiArrive(MdiMeter& meter, double seconds, int64_t bytes, double bitsPerSecond,
               int64_t missing);

// The worst of the period, and a new period.
void mdiStartPeriod(MdiMeter& meter);

#endif  // VANTREL_NET_MDI_H_
