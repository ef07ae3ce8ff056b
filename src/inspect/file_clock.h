// File time: seconds along the file, read from the PCRs of one PID, the
// reference.
//
// Consecutive reference PCRs form pairs. The clock starts at the first pair
// whose step lies in (0, 100 ms], or, for PCRs that come less often, at a
// pair whose step of up to 1 s the next pair repeats within 25 % (or that
// pair alone, when the next PCR is too far off to wait for): file time
// 0 at that pair's first PCR; the packets before it are untimed. From then
// on a pair whose step lies in [0, 1 s] is taken as it is: that much time
// passed, however many bytes lie between (the bytes of a variable-rate
// stream predict nothing). A step back or one over a second is a
// discontinuity, marked or not: time advances by the bytes at the recent
// rate. Inside a pair taken a packet's time is interpolated by its byte
// offset between the pair's two PCRs; inside a discontinuity, and after the
// last PCR, it runs on from the pair's first PCR at the recent rate.
//
// The recent rate is the bytes over the time of the pairs of about the last
// second: one pair of a variable-rate stream may hold two packets in 80 ms
// or twenty, and the packets a muxer puts after its last PCR would run on
// for a second at the rate of a sparse pair.
//
// PCR values are 27 MHz ticks (base x 300 + extension) and wrap at
// 2^33 x 300.
#ifndef VANTREL_INSPECT_FILE_CLOCK_H_
#define VANTREL_INSPECT_FILE_CLOCK_H_

#include <cstdint>

constexpr int64_t kPcrTicksPerSecond = 27000000;
constexpr int64_t kPcrModulus = (int64_t{1} << 33) * 300;
// 100 ms: a step that starts the clock at once, and the longest a PCR may
// step without the discontinuity_indicator.
constexpr int64_t kPcrStepTaken = kPcrTicksPerSecond / 10;
// A second: the longest step taken as time that passed.
constexpr int64_t kPcrLongestStep = kPcrTicksPerSecond;

// The difference taken modulo the PCR's wrap into -M/2 < result <= M/2.
int64_t nearestPcrDifference(int64_t difference);

// File time along a stretch of the file, linear in its bytes.
struct TimeLine {
  bool timed = false;
  int64_t baseOffset = 0;
  double baseSeconds = 0;
  double secondsPerByte = 0;
};

// Requires: line.timed.
inline double fileTimeAt(const TimeLine& line, int64_t offset) {
  return line.baseSeconds + static_cast<double>(offset - line.baseOffset) * line.secondsPerByte;
}

// A reference PCR and the byte offset of its packet.
struct PcrPoint {
  int64_t pcr = 0;
  int64_t offset = 0;
};

// The reference PCRs of about the last second, for the recent rate.
constexpr int kRecentPcrs = 64;
struct TimedOffset {
  int64_t offset = 0;
  int64_t ticks = 0;  // file time
};

// What a reference PCR settled: the packets before `end` not yet timed take
// `line` (untimed before the clock started).
struct SettledStretch {
  int64_t end = 0;
  TimeLine line;
};
struct ClockNews {
  int count = 0;  // stretches, in file order
  SettledStretch stretches[2];
};

struct FileClock {
  int referencePid = -1;  // -1 until the file's first PCR
  bool started = false;
  // Before the start: the PCRs on trial (a pair of a step over 100 ms waits
  // for the next to repeat it).
  int trials = 0;
  PcrPoint trial[2];
  // Once started: the last reference PCR and its file time.
  PcrPoint last;
  int64_t lastTicks = 0;
  TimedOffset recent[kRecentPcrs];  // a ring, the last at recentCount - 1
  int64_t recentCount = 0;
  int64_t recentAnchor = 0;  // the count of the one the recent rate runs from
  double ticksPerByte = 0;  // the recent rate
  // The first and the last reference PCR timed: the bytes between them
  // over the time between them are the file's mean rate.
  int64_t firstPcrOffset = 0;
  int64_t lastPcrOffset = 0;
  double lastPcrSeconds = 0;
};

// Takes the next PCR of the reference PID, found in the packet at offset.
ClockNews addReferencePcr(FileClock& clock, int64_t pcr, int64_t offset);

// File time from the last reference PCR on, at the last rate; untimed
// before the clock started.
TimeLine lineAfterLastPcr(const FileClock& clock);

// Ends the trial when the next PCR is too far off to wait for: a pair on
// trial (a step of up to a second) starts the clock unconfirmed, and the
// stretch it settles is the news; a PCR alone is given up, the packets it
// would have timed taken untimed.
ClockNews endTrial(FileClock& clock);

#endif  // VANTREL_INSPECT_FILE_CLOCK_H_
