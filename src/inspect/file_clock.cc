#include "inspect/file_clock.h"

#include <algorithm>
#include <cmath>

#include "timing/timestamp.h"

int64_t nearestPcrDifference(int64_t difference) {
  // Any 64-bit difference: reduced without overflow.
  int64_t reduced = difference % kPcrModulus;
  if (reduced < 0) reduced += kPcrModulus;
  if (reduced > kPcrModulus / 2) reduced -= kPcrModulus;
  return reduced;
}

namespace {

void rebase(FileClock& clock, int64_t pcr, int64_t offset) {
  clock.basePcr = pcr;
  clock.baseOffset = offset;
  const double ticksPerSecond = static_cast<double>(kPcrTicksPerSecond);
  clock.baseSeconds = static_cast<double>(clock.baseTicks) / ticksPerSecond;
  clock.secondsPerByte = clock.ticksPerByte / ticksPerSecond;
}

}  // namespace

void addReferencePcr(FileClock& clock, int64_t pcr, int64_t offset) {
  if (!clock.started) {
    clock.started = true;
    clock.baseTicks = 0;
    rebase(clock, pcr, offset);
    clock.firstPcrOffset = offset;
    return;
  }
  const int64_t step = nearestPcrDifference(pcr - clock.basePcr);
  const int64_t bytes = offset - clock.baseOffset;
  if (!clock.timed) {
    // The second PCR is taken as it is, unless it gives no rate at all:
    // then it is the first again.
    if (step <= 0 || bytes <= 0) {
      rebase(clock, pcr, offset);
      clock.firstPcrOffset = offset;
      return;
    }
    clock.timed = true;
    clock.ticksPerByte = static_cast<double>(step) / static_cast<double>(bytes);
    clock.baseTicks = addTicks(clock.baseTicks, step);
    rebase(clock, pcr, offset);
    clock.lastPcrOffset = offset;
    clock.lastPcrSeconds = clock.baseSeconds;
    return;
  }
  const double predicted = static_cast<double>(bytes) * clock.ticksPerByte;
  const bool taken = (step >= 0 && step <= kPcrStepTaken) ||
                     std::fabs(static_cast<double>(step) - predicted) <=
                         static_cast<double>(kPcrStepTaken);
  if (taken) {
    clock.baseTicks = addTicks(clock.baseTicks, step);
    // A pair without a step has no rate: the last one stays.
    if (step > 0 && bytes > 0) {
      clock.ticksPerByte = static_cast<double>(step) / static_cast<double>(bytes);
    }
  } else {
    // Bounded: a rate read from a wild pair of PCRs may be anything.
    clock.baseTicks = addTicks(clock.baseTicks, std::llround(std::min(predicted, 1e17)));
  }
  rebase(clock, pcr, offset);
  clock.lastPcrOffset = offset;
  clock.lastPcrSeconds = clock.baseSeconds;
}
