// The PCR of one PID against the arrival of its packets: their linear
// trend gives the frequency offset of the sender's clock against ours
// (PCR_FO, in parts per million), and what is left around the trend the
// overall jitter (PCR_OJ: the largest deviation either way, in ms). The
// trend is fitted by least squares over each period. Only a discontinuity
// of the PCR itself starts the fit again: its discontinuity_indicator, or
// a PCR that steps back or more than a second on (a new sender). However
// long the arrivals pause (a sender that sends in bursts, a network that
// held them), the PCRs stay on one line: that pause is the jitter.
#ifndef VANTREL_NET_PCR_JITTER_H_
#define VANTREL_NET_PCR_JITTER_H_

#include <cstdint>
#include <vector>

struct PcrJitter {
  uint16_t pid = 0;
  bool started = false;
  double firstArrival = 0;  // seconds
  int64_t firstPcr = 0;     // 27 MHz ticks, unwrapped
  int64_t lastPcr = 0;
  double lastArrival = 0;
  // The period's points: arrival and PCR, seconds since the first of them.
  std::vector<double> arrivals;
  std::vector<double> pcrs;
  // Of the last period.
  double overallJitterMs = 0;
  double frequencyOffsetPpm = 0;
  bool measured = false;
};

// A PCR (27 MHz ticks, as read: 33-bit base times 300 plus extension) whose
// packet arrived at `seconds`; `discontinuity`: its packet's
// discontinuity_indicator. Returns false when it started the line again.
bool pcrArrive(PcrJitter& meter, double seconds, int64_t pcr, bool discontinuity);

// Fits the period's points (at least 3) and starts a new period.
void pcrFinishPeriod(PcrJitter& meter);

#endif  // VANTREL_NET_PCR_JITTER_H_
