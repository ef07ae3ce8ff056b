#include "net/mdi.h"

#include <algorithm>
#include <cmath>

void mdiCloseIntervals(MdiMeter& meter, double seconds, int64_t missing) {
  if (!meter.started) return;
  // The losses seen since the last close fall in the first interval that
  // ends now; a long silence leaves the intervals after it with none.
  while (seconds >= meter.intervalEnd) {
    meter.delayFactorMs = meter.arrivedInInterval && meter.rate > 0
                              ? (meter.highest - meter.lowest) * 8 / meter.rate * 1000
                              : -1;
    meter.lossRate = static_cast<double>(missing - meter.missingAtStart) / meter.interval;
    meter.worstDelayFactorMs = std::max(meter.worstDelayFactorMs, meter.delayFactorMs);
    meter.worstLossRate = std::max(meter.worstLossRate, meter.lossRate);
    meter.missingAtStart = missing;
    meter.arrivedInInterval = false;
    meter.lowest = meter.highest = meter.buffer;
    meter.intervalEnd += meter.interval;
    // Hours of silence are skipped, not walked an interval at a time.
    if (seconds - meter.intervalEnd > 4 * meter.interval) {
      meter.intervalEnd += std::floor((seconds - meter.intervalEnd) / meter.interval) *
                           meter.interval;
    }
  }
}

void mdiArrive(MdiMeter& meter, double seconds, int64_t bytes, double bitsPerSecond,
               int64_t missing) {
  if (!meter.started) {
    meter.started = true;
    meter.intervalEnd = (std::floor(seconds / meter.interval) + 1) * meter.interval;
    meter.lastArrival = seconds;
    meter.missingAtStart = missing;
    meter.missingSeen = missing;
  }
  // Losses this datagram shows (a gap before it) belong to the interval it
  // arrived in, not to one that ended before.
  mdiCloseIntervals(meter, seconds, meter.missingSeen);
  meter.missingSeen = missing;
  meter.arrivedInInterval = true;
  meter.rate = bitsPerSecond;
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
