#include "net/pcr_jitter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kPcrModulus = (int64_t{1} << 33) * 300;
constexpr int64_t kLongestStep = 27000000;  // a second of PCR
constexpr size_t kMostPoints = 1 << 16;

void addPoint(PcrSums& sums, double arrival, double pcr) {
  if (sums.count == 0) {
    sums.originArrival = arrival;
    sums.originPcr = pcr;
  }
  sums.lastArrival = arrival;
  const double x = arrival - sums.originArrival;
  const double y = pcr - sums.originPcr;
  sums.count += 1;
  sums.arrival += x;
  sums.pcr += y;
  sums.arrivalSquared += x * x;
  sums.arrivalPcr += x * y;
}

// `from`'s sums moved to `into`'s origin and added.
void addSums(PcrSums& into, const PcrSums& from) {
  if (from.count == 0) return;
  if (into.count == 0) {
    into = from;
    return;
  }
  into.lastArrival = from.lastArrival;
  const double dx = from.originArrival - into.originArrival;
  const double dy = from.originPcr - into.originPcr;
  into.arrivalSquared += from.arrivalSquared + 2 * dx * from.arrival + from.count * dx * dx;
  into.arrivalPcr +=
      from.arrivalPcr + dx * from.pcr + dy * from.arrival + from.count * dx * dy;
  into.arrival += from.arrival + from.count * dx;
  into.pcr += from.pcr + from.count * dy;
  into.count += from.count;
}

struct Line {
  double meanArrival;  // seconds since the line's first point
  double meanPcr;
  double slope;
};

Line fitLine(const PcrSums& sums) {
  const double meanX = sums.arrival / sums.count;
  const double meanY = sums.pcr / sums.count;
  const double spreadXX = sums.arrivalSquared - sums.count * meanX * meanX;
  const double spreadXY = sums.arrivalPcr - sums.count * meanX * meanY;
  return Line{sums.originArrival + meanX, sums.originPcr + meanY,
              spreadXX > 0 ? spreadXY / spreadXX : 1};
}

void startLine(PcrJitter& meter, double seconds, int64_t pcr) {
  meter.started = true;
  meter.firstArrival = seconds;
  meter.firstPcr = pcr;
  meter.lastPcr = pcr;
  meter.arrivals.clear();
  meter.pcrs.clear();
  meter.period = PcrSums{};
  meter.window.clear();
  meter.offsets.clear();
}

}  // namespace

bool pcrArrive(PcrJitter& meter, double seconds, int64_t pcr, bool discontinuity) {
  bool continued = false;
  if (meter.started) {
    // Unwrapped: the nearest to the last PCR, modulo the PCR's range.
    int64_t step = (pcr - meter.lastPcr % kPcrModulus + kPcrModulus) % kPcrModulus;
    if (step > kPcrModulus / 2) step -= kPcrModulus;
    if (!discontinuity && step >= 0 && step <= kLongestStep) {
      meter.lastPcr += step;
      continued = true;
    }
  }
  if (!continued) startLine(meter, seconds, pcr);
  const double arrival = seconds - meter.firstArrival;
  const double value = static_cast<double>(meter.lastPcr - meter.firstPcr) / 27e6;
  addPoint(meter.period, arrival, value);
  if (meter.arrivals.size() < kMostPoints) {
    meter.arrivals.push_back(arrival);
    meter.pcrs.push_back(value);
  }
  return continued;
}

void pcrFinishPeriod(PcrJitter& meter, int windowPeriods, double periodSeconds) {
  const size_t periods = static_cast<size_t>(std::max(windowPeriods, 1));
  meter.measured = meter.arrivals.size() >= 3;
  meter.offsetMeasured = false;
  meter.driftMeasured = false;
  if (meter.started) {
    meter.window.push_back(meter.period);
    // One more than the window is kept until the line has lasted it: the
    // line's first period is only part of one.
    if (meter.window.size() > periods + 1) meter.window.pop_front();
    PcrSums sums;
    for (size_t i = meter.window.size() - std::min(meter.window.size(), periods);
         i < meter.window.size(); ++i) {
      addSums(sums, meter.window[i]);
    }
    if (meter.measured || sums.count >= 3) {
      const Line line = fitLine(sums);
      if (meter.measured) {
        double worst = 0;
        for (size_t i = 0; i < meter.arrivals.size(); ++i) {
          const double trend = line.meanPcr + line.slope * (meter.arrivals[i] - line.meanArrival);
          worst = std::max(worst, std::fabs(meter.pcrs[i] - trend));
        }
        meter.overallJitterMs = worst * 1000;
        meter.worstJitterMs = std::max(meter.worstJitterMs, meter.overallJitterMs);
      }
      const double windowSeconds = static_cast<double>(periods) * periodSeconds;
      if (meter.window.size() > periods && sums.count >= 3 &&
          sums.lastArrival - sums.originArrival >= windowSeconds / 2) {
        meter.offsetMeasured = true;
        meter.frequencyOffsetPpm = (line.slope - 1) * 1e6;
      }
    }
    meter.offsets.push_back(meter.offsetMeasured ? meter.frequencyOffsetPpm : NAN);
    if (meter.offsets.size() > periods + 1) meter.offsets.pop_front();
    if (meter.offsets.size() == periods + 1 && !std::isnan(meter.offsets.front()) &&
        meter.offsetMeasured) {
      meter.driftMeasured = true;
      meter.driftPpmPerHour = (meter.frequencyOffsetPpm - meter.offsets.front()) /
                              (static_cast<double>(periods) * periodSeconds) * 3600;
    }
  }
  if (meter.offsetMeasured) {
    const double offset = meter.frequencyOffsetPpm;
    meter.lowestOffsetPpm = meter.offsetsMeasured == 0 ? offset : std::min(meter.lowestOffsetPpm, offset);
    meter.highestOffsetPpm =
        meter.offsetsMeasured == 0 ? offset : std::max(meter.highestOffsetPpm, offset);
    meter.lastOffsetPpm = offset;
    ++meter.offsetsMeasured;
  }
  if (meter.driftMeasured &&
      (!meter.anyDrift || std::fabs(meter.driftPpmPerHour) > std::fabs(meter.worstDriftPpmPerHour))) {
    meter.anyDrift = true;
    meter.worstDriftPpmPerHour = meter.driftPpmPerHour;
  }
  meter.arrivals.clear();
  meter.pcrs.clear();
  meter.period = PcrSums{};
}
