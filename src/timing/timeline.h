// Following a 33-bit clock (PTS, DTS, PCR base) across its wrap, and finding
// the usual step between frames.
#ifndef VANTREL_TIMING_TIMELINE_H_
#define VANTREL_TIMING_TIMELINE_H_

#include <cstdint>

constexpr int64_t kClockModulus = int64_t{1} << 33;

// The difference taken modulo 2^33 into -2^32 < result <= 2^32: the nearest
// way from one clock value to another.
int64_t nearestClockDifference(int64_t difference);

// The values of one clock in stream order on an unwrapped line: each value
// is taken as the one nearest the previous, modulo 2^33. The line starts at
// the first value as read.
//
// A discontinuity (a step of more than a second either way, or one a
// discontinuity_indicator announced) starts a new part of the line: the
// line's start is that of its first part, its end that of its last.
struct Timeline {
  bool started = false;
  int64_t latest = 0;   // all unwrapped
  int64_t lowest = 0;   // of the first part
  int64_t highest = 0;  // of the last part
  int parts = 1;
  bool breakPending = false;  // the next value starts a new part
};

// A step larger than this, either way, is a discontinuity: one second.
constexpr int64_t kTimelineJump = 90000;

// Places a 33-bit value on the line and returns where it landed.
int64_t followTimeline(Timeline& line, int64_t value);

// Counts of the positive steps between consecutive values. Flat in size: a
// stream has a handful of distinct steps, and steps beyond the first
// kDistinctSteps distinct ones are not counted.
constexpr int kDistinctSteps = 16;
struct StepCounts {
  int64_t steps[kDistinctSteps];
  int64_t counts[kDistinctSteps];
  int size = 0;
};

// Counts step when it is positive.
void countStep(StepCounts& counts, int64_t step);

// The most frequent step, the smaller one of a tie; 0 without any.
int64_t mostFrequentStep(const StepCounts& counts);

#endif  // VANTREL_TIMING_TIMELINE_H_
