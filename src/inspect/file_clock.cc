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

constexpr double kTicksPerSecond = static_cast<double>(kPcrTicksPerSecond);

int64_t stepBetween(const PcrPoint& from, const PcrPoint& to) {
  return nearestPcrDifference(to.pcr - from.pcr);
}

void remember(FileClock& clock) {
  clock.recent[clock.recentCount % kRecentPcrs] = {clock.last.offset, clock.lastTicks};
  ++clock.recentCount;
}

// The bytes over the time from the last PCR back to the latest of the
// recent ones a second or more before it (or the oldest kept). File time
// never goes back, so that one only moves on. A stretch without time
// keeps the rate before it.
void updateRecentRate(FileClock& clock) {
  const int64_t newest = clock.recentCount - 1;
  const TimedOffset& last = clock.recent[newest % kRecentPcrs];
  int64_t& anchor = clock.recentAnchor;
  anchor = std::max(anchor, clock.recentCount - kRecentPcrs);
  while (anchor + 1 < newest &&
         last.ticks - clock.recent[(anchor + 1) % kRecentPcrs].ticks >= kPcrTicksPerSecond) {
    ++anchor;
  }
  const TimedOffset& earlier = clock.recent[anchor % kRecentPcrs];
  const int64_t ticks = last.ticks - earlier.ticks;
  if (ticks > 0) {
    clock.ticksPerByte =
        static_cast<double>(ticks) / static_cast<double>(last.offset - earlier.offset);
  }
}

void startAt(FileClock& clock, const PcrPoint& first) {
  clock.started = true;
  clock.trials = 0;
  clock.last = first;
  clock.lastTicks = 0;
  clock.firstPcrOffset = first.offset;
  clock.lastPcrOffset = first.offset;
  clock.lastPcrSeconds = 0;
  clock.recentCount = 0;
  clock.recentAnchor = 0;
  remember(clock);
}

// The pair from the last PCR to next, once the clock runs: the stretch
// between them, timed.
SettledStretch advanceTo(FileClock& clock, const PcrPoint& next) {
  const int64_t step = stepBetween(clock.last, next);
  const double bytes = static_cast<double>(next.offset - clock.last.offset);
  SettledStretch stretch;
  stretch.end = next.offset;
  stretch.line.timed = true;
  stretch.line.baseOffset = clock.last.offset;
  stretch.line.baseSeconds = static_cast<double>(clock.lastTicks) / kTicksPerSecond;
  int64_t ticks = 0;
  if (step >= 0 && step <= kPcrLongestStep) {
    ticks = step;
    stretch.line.secondsPerByte = static_cast<double>(step) / kTicksPerSecond / bytes;
  } else {
    // Bounded: a rate read from a wild pair of PCRs may be anything.
    ticks = std::llround(std::min(bytes * clock.ticksPerByte, 1e15));
    stretch.line.secondsPerByte = clock.ticksPerByte / kTicksPerSecond;
  }
  clock.lastTicks = addTicks(clock.lastTicks, ticks);
  clock.last = next;
  clock.lastPcrOffset = next.offset;
  clock.lastPcrSeconds = static_cast<double>(clock.lastTicks) / kTicksPerSecond;
  remember(clock);
  updateRecentRate(clock);
  return stretch;
}

void add(ClockNews& news, const SettledStretch& stretch) { news.stretches[news.count++] = stretch; }

SettledStretch untimedTo(int64_t end) {
  SettledStretch stretch;
  stretch.end = end;
  return stretch;
}

// One PCR on trial, and the next: the clock starts, or waits for a third,
// or the next is on trial alone.
void tryPair(FileClock& clock, const PcrPoint& next, ClockNews& news) {
  const int64_t step = stepBetween(clock.trial[0], next);
  if (step > 0 && step <= kPcrStepTaken) {
    startAt(clock, clock.trial[0]);
    add(news, advanceTo(clock, next));
  } else if (step > 0 && step <= kPcrLongestStep) {
    clock.trial[1] = next;
    clock.trials = 2;
  } else {
    add(news, untimedTo(next.offset));
    clock.trial[0] = next;
  }
}

}  // namespace

ClockNews addReferencePcr(FileClock& clock, int64_t pcr, int64_t offset) {
  ClockNews news;
  const PcrPoint point{pcr, offset};
  if (clock.started) {
    add(news, advanceTo(clock, point));
  } else if (clock.trials == 0) {
    clock.trial[0] = point;
    clock.trials = 1;
  } else if (clock.trials == 1) {
    tryPair(clock, point, news);
  } else {
    // A pair of up to a second on trial: the next pair confirms it by
    // repeating its step within a quarter.
    const int64_t first = stepBetween(clock.trial[0], clock.trial[1]);
    const int64_t second = stepBetween(clock.trial[1], point);
    const int64_t difference = second > first ? second - first : first - second;
    if (difference <= first / 4) {
      const PcrPoint middle = clock.trial[1];
      startAt(clock, clock.trial[0]);
      add(news, advanceTo(clock, middle));
      add(news, advanceTo(clock, point));
    } else {
      add(news, untimedTo(clock.trial[1].offset));
      clock.trial[0] = clock.trial[1];
      clock.trials = 1;
      tryPair(clock, point, news);
    }
  }
  return news;
}

TimeLine lineAfterLastPcr(const FileClock& clock) {
  TimeLine line;
  if (!clock.started) return line;
  line.timed = true;
  line.baseOffset = clock.last.offset;
  line.baseSeconds = static_cast<double>(clock.lastTicks) / kTicksPerSecond;
  line.secondsPerByte = clock.ticksPerByte / kTicksPerSecond;
  return line;
}

ClockNews endTrial(FileClock& clock) {
  ClockNews news;
  if (clock.trials == 2) {
    const PcrPoint second = clock.trial[1];
    startAt(clock, clock.trial[0]);
    add(news, advanceTo(clock, second));
  }
  clock.trials = 0;
  return news;
}
