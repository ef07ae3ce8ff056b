// One PCR or OPCR sample: a base in 90 kHz ticks and a 9-bit extension in
// 27 MHz ticks. Samples order by base as a signed number, then by
// extension: a base shifted below 0 is the lowest, as shifted PTS and DTS
// values are.
#ifndef VANTREL_STATE_CLOCK_VALUE_H_
#define VANTREL_STATE_CLOCK_VALUE_H_

#include <cstdint>

// A base no 33-bit clock can hold: marks a record without a sample.
constexpr int64_t kEmptyClock = int64_t{1} << 40;

struct ClockValue {
  int64_t base = kEmptyClock;
  uint16_t ext = 0;
};

inline bool isEmptyClock(const ClockValue& clock) {
  return clock.base == kEmptyClock;
}

inline bool clockBelow(const ClockValue& a, const ClockValue& b) {
  return a.base < b.base || (a.base == b.base && a.ext < b.ext);
}

// Lowers `lowest` and raises `highest` to the sample where it lies outside
// them; an empty record takes any sample, a tie keeps the stored one.
inline void widenClockRange(ClockValue& lowest, ClockValue& highest,
                            const ClockValue& sample) {
  if (isEmptyClock(lowest) || clockBelow(sample, lowest)) lowest = sample;
  if (isEmptyClock(highest) || clockBelow(highest, sample)) highest = sample;
}

#endif  // VANTREL_STATE_CLOCK_VALUE_H_
