// The PCR of one PID against the arrival of its packets. A straight line
// fitted by least squares to (arrival, PCR) over a window of the last
// periods gives the frequency offset of the sender's clock against ours
// (PCR_FO, in parts per million); how far the period's PCRs lie from that
// line either way is the overall jitter (PCR_OJ, in ms); how much PCR_FO
// moved over one window, per hour, the drift rate (PCR_DR, ppm/h).
//
// A window of a few seconds reads the bursts of a sender as a frequency;
// a window of a minute averages them out, so the offset is fitted over
// `windowPeriods` whole periods and is only said once the line has lasted
// that long and its PCRs in the window span half of it or more (the drift
// once it has lasted two windows): else "not measured", never a number
// from too short a span.
//
// Only a discontinuity of the PCR itself starts the line again: its
// discontinuity_indicator, or a PCR that steps back or more than a second
// on (a new sender). However long the arrivals pause (a sender that sends
// in bursts, a network that held them), the PCRs stay on one line: that
// pause is the jitter.
#ifndef VANTREL_NET_PCR_JITTER_H_
#define VANTREL_NET_PCR_JITTER_H_

#include <cstdint>
#include <deque>
#include <vector>

// Least-squares sums of a run of points, each relative to the run's first
// point (so that they stay exact over days of arrivals).
struct PcrSums {
  double originArrival = 0;  // seconds since the line's first point
  double originPcr = 0;
  double lastArrival = 0;  // of the run's last point, likewise
  double count = 0;
  double arrival = 0;  // sums of (arrival - originArrival), ...
  double pcr = 0;
  double arrivalSquared = 0;
  double arrivalPcr = 0;
};

struct PcrJitter {
  uint16_t pid = 0;
  bool started = false;
  double firstArrival = 0;  // seconds
  int64_t firstPcr = 0;     // 27 MHz ticks, unwrapped
  int64_t lastPcr = 0;
  // The period's points: arrival and PCR, seconds since the line's first.
  std::vector<double> arrivals;
  std::vector<double> pcrs;
  PcrSums period;
  // The sums of the line's last periods, newest last, at most a window.
  std::deque<PcrSums> window;
  // The offset at the end of each of the line's last periods, newest
  // last, at most a window and one: NaN where it was not measured.
  std::deque<double> offsets;

  // Of the last period: jitter when it had three PCRs or more, the offset
  // and the drift when the line lasted long enough.
  bool measured = false;
  double overallJitterMs = 0;
  bool offsetMeasured = false;
  double frequencyOffsetPpm = 0;
  bool driftMeasured = false;
  double driftPpmPerHour = 0;

  // Of the whole run.
  double worstJitterMs = -1;  // -1: never measured
  int64_t offsetsMeasured = 0;
  double lowestOffsetPpm = 0;
  double highestOffsetPpm = 0;
  double lastOffsetPpm = 0;
  bool anyDrift = false;
  double worstDriftPpmPerHour = 0;  // the largest either way, with its sign
};

// A PCR (27 MHz ticks, as read: 33-bit base times 300 plus extension) whose
// packet arrived at `seconds`; `discontinuity`: its packet's
// discontinuity_indicator. Returns false when it started the line again.
bool pcrArrive(PcrJitter& meter, double seconds, int64_t pcr, bool discontinuity);

// Ends a period of `periodSeconds`: fits the line over the last
// `windowPeriods` periods (this one included) and measures against it.
void pcrFinishPeriod(PcrJitter& meter, int windowPeriods, double periodSeconds);

#endif  // VANTREL_NET_PCR_JITTER_H_
