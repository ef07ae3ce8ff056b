#include "net/pcr_jitter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kPcrModulus = (int64_t{1} << 33) * 300;
constexpr int64_t kLongestStep = 27000000;  // a second of PCR
constexpr size_t kMostPoints = 1 << 16;

}  // namespace

bool pcrArrive(PcrJitter& meter, double seconds, int64_t pcr, bool discontinuity) {
  bool continued = false;
  if (meter.started) {
    // Unwrapped: the nearest to the last PCR, modulo the PCR's range.
    int64_t step = (pcr - meter.lastPcr % kPcrModulus + kPcrModulus) % kPcrModulus;
    if (step > kPcrModulus / 2) step -= kPcrModulus;
    if (discontinuity || step < 0 || step > kLongestStep) {
      meter.started = false;
      meter.arrivals.clear();
      meter.pcrs.clear();
    } else {
      meter.lastPcr += step;
      continued = true;
    }
  }
  if (!meter.started) {
    meter.started = true;
    meter.firstArrival = seconds;
    meter.firstPcr = pcr;
    meter.lastPcr = pcr;
  }
  meter.lastArrival = seconds;
  if (meter.arrivals.size() >= kMostPoints) return continued;
  meter.arrivals.push_back(seconds - meter.firstArrival);
  meter.pcrs.push_back(static_cast<double>(meter.lastPcr - meter.firstPcr) / 27e6);
  return continued;
}

void pcrFinishPeriod(PcrJitter& meter) {
  const size_t count = meter.arrivals.size();
  meter.measured = count >= 3;
  if (meter.measured) {
    double sumX = 0, sumY = 0;
    for (size_t i = 0; i < count; ++i) {
      sumX += meter.arrivals[i];
      sumY += meter.pcrs[i];
    }
    const double meanX = sumX / static_cast<double>(count);
    const double meanY = sumY / static_cast<double>(count);
    double sumXX = 0, sumXY = 0;
    for (size_t i = 0; i < count; ++i) {
      sumXX += (meter.arrivals[i] - meanX) * (meter.arrivals[i] - meanX);
      sumXY += (meter.arrivals[i] - meanX) * (meter.pcrs[i] - meanY);
    }
    const double slope = sumXX > 0 ? sumXY / sumXX : 1;
    double worst = 0;
    for (size_t i = 0; i < count; ++i) {
      const double trend = meanY + slope * (meter.arrivals[i] - meanX);
      worst = std::max(worst, std::fabs(meter.pcrs[i] - trend));
    }
    meter.overallJitterMs = worst * 1000;
    meter.frequencyOffsetPpm = (slope - 1) * 1e6;
  }
  meter.arrivals.clear();
  meter.pcrs.clear();
}
