#include "net/mdi.h"

#include <algorithm>

namespace {

constexpr double kInterval = 1.0;  // seconds

}  // namespace

void mdiArrive(MdiMeter& meter, double seconds, int64_t bytes, double bitsPerSecond,
               int64_t missing) {
  if (!meter.started) {
    meter.started = true;
    meter.intervalStart = seconds;
    meter.lastArrival = seconds;
    meter.missingAtStart = missing;
  }
  if (seconds - meter.intervalStart >= kInterval) {
    const double length = seconds - meter.intervalStart;
    meter.delayFactorMs =
        bitsPerSecond > 0 ? (meter.highest - meter.lowest) * 8 / bitsPerSecond * 1000 : -1;
    meter.lossRate = static_cast<double>(missing - meter.missingAtStart) / length;
    meter.worstDelayFactorMs = std::max(meter.worstDelayFactorMs, meter.delayFactorMs);
    meter.worstLossRate = std::max(meter.worstLossRate, meter.lossRate);
    meter.intervalStart = seconds;
    meter.missingAtStart = missing;
    meter.lowest = meter.highest = meter.buffer;
  }
  if (bitsPerSecond <= 0) {
    // Without a rate the buffer is not followed: it starts empty once known.
    meter.buffer = meter.lowest = meter.highest = 0;
    meter.lastArrival = seconds;
    return;
  }
  const double drained = bitsPerSecond / 8 * std::max(seconds - meter.lastArrival, 0.0);
  meter.buffer -= drained;
  meter.lowest = std::min(meter.lowest, meter.buffer);
  meter.buffer += static_cast<double>(bytes);
  meter.highest = std::max(meter.highest, meter.buffer);
  meter.lastArrival = seconds;
}

void mdiStartPeriod(MdiMeter& meter) {
  meter.worstDelayFactorMs = -1;
  meter.worstLossRate = 0;
}
