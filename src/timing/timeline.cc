#include "timing/timeline.h"

int64_t nearestClockDifference(int64_t difference) {
  // Done unsigned: the difference may be any 64-bit value.
  const uint64_t mask = static_cast<uint64_t>(kClockModulus) - 1;
  int64_t reduced = static_cast<int64_t>(static_cast<uint64_t>(difference) & mask);
  if (reduced > kClockModulus / 2) reduced -= kClockModulus;
  return reduced;
}

int64_t followTimeline(Timeline& line, int64_t value) {
  if (!line.started) {
    line.started = true;
    line.latest = line.lowest = line.highest = value;
    return value;
  }
  const int64_t step = nearestClockDifference(value - line.latest);
  line.latest += step;
  if (line.breakPending || step > kTimelineJump || step < -kTimelineJump) {
    line.breakPending = false;
    ++line.parts;
    line.highest = line.latest;
    return line.latest;
  }
  if (line.parts == 1 && line.latest < line.lowest) line.lowest = line.latest;
  if (line.latest > line.highest) line.highest = line.latest;
  return line.latest;
}

void countStep(StepCounts& counts, int64_t step) {
  if (step <= 0) return;
  for (int i = 0; i < counts.size; ++i) {
    if (counts.steps[i] == step) {
      ++counts.counts[i];
      return;
    }
  }
  if (counts.size == kDistinctSteps) return;
  counts.steps[counts.size] = step;
  counts.counts[counts.size] = 1;
  ++counts.size;
}

int64_t mostFrequentStep(const StepCounts& counts) {
  int64_t best = 0;
  int64_t bestCount = 0;
  for (int i = 0; i < counts.size; ++i) {
    if (counts.counts[i] > bestCount ||
        (counts.counts[i] == bestCount && counts.steps[i] < best)) {
      best = counts.steps[i];
      bestCount = counts.counts[i];
    }
  }
  return best;
}
