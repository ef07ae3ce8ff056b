// File time: seconds along the file, read from the PCRs of one PID.
//
// Time is 0 at the reference PID's first PCR; that packet and those before
// the second PCR are untimed. Each later PCR is predicted from the previous
// one and the bytes between, at the rate of the last pair taken as it is.
// A PCR is taken as it is when its step lies in 0 to 100 ms, or within
// 100 ms of the prediction: time advances by the step, and the pair's rate
// becomes the rate. Otherwise it is a discontinuity: time advances by the
// prediction and the rate stays. Between PCRs a packet's time runs on from
// the last PCR at the rate. PCR values are in 27 MHz ticks (base x 300 +
// extension) and wrap at 2^33 x 300.
#ifndef VANTREL_INSPECT_FILE_CLOCK_H_
#define VANTREL_INSPECT_FILE_CLOCK_H_

#include <cstdint>

constexpr int64_t kPcrTicksPerSecond = 27000000;
constexpr int64_t kPcrModulus = (int64_t{1} << 33) * 300;
// 100 ms: the tolerance of the prediction, and the longest step always taken.
constexpr int64_t kPcrStepTaken = kPcrTicksPerSecond / 10;

// The difference taken modulo the PCR's wrap into -M/2 < result <= M/2.
int64_t nearestPcrDifference(int64_t difference);

struct FileClock {
  int referencePid = -1;  // -1 until the first PCR of the file
  bool started = false;   // the reference has had its first PCR
  bool timed = false;     // ... and its second
  int64_t basePcr = 0;    // the last reference PCR, 27 MHz ticks
  int64_t baseOffset = 0; // byte offset of its packet
  int64_t baseTicks = 0;  // its file time, 27 MHz ticks
  double ticksPerByte = 0;
  // The same in seconds, for the time of every packet.
  double baseSeconds = 0;
  double secondsPerByte = 0;
  // The first and the latest reference PCR: the bytes between them over
  // the time between them are the file's mean rate.
  int64_t firstPcrOffset = 0;
  int64_t lastPcrOffset = 0;
  double lastPcrSeconds = 0;
};

// Takes the next PCR of the reference PID, found in the packet at offset.
void addReferencePcr(FileClock& clock, int64_t pcr, int64_t offset);

// Requires: clock.timed.
inline double fileTimeAt(const FileClock& clock, int64_t offset) {
  return clock.baseSeconds + static_cast<double>(offset - clock.baseOffset) * clock.secondsPerByte;
}

#endif  // VANTREL_INSPECT_FILE_CLOCK_H_
