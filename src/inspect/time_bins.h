// The file in time bins, for a picture of it: per lane (a PID) its bytes,
// its PTS and DTS, its indicator events by priority and its longest PCR
// gap, in a fixed number of bins of file time. A file longer than the bins
// cover has each pair of bins merged into one twice as wide: memory stays
// flat whatever the length, and the input may be a pipe.
#ifndef VANTREL_INSPECT_TIME_BINS_H_
#define VANTREL_INSPECT_TIME_BINS_H_

#include <cstdint>
#include <vector>

#include "inspect/indicators.h"

constexpr int kTimeBins = 128;
// PIDs after the first kMaxLanes - 1 share the last lane.
constexpr int kMaxLanes = 48;
constexpr double kFirstBinWidth = 1.0 / 32;  // seconds: 4 s in all at first

// One timestamp (PTS or DTS) of one lane in one bin, unwrapped (90 kHz):
// the first and the last, enough to draw a line through the bins.
struct ClockTrace {
  bool present = false;
  bool breaks = false;  // it jumps, or goes back, on its way into or inside the bin
  int64_t first = 0;
  int64_t last = 0;
};

struct TimeBin {
  uint64_t bytes = 0;
  uint32_t events[2] = {};  // by priority
  double longestPcrGap = 0;  // seconds, of PCR_repetition measures ending here
  ClockTrace pts;
  ClockTrace dts;
};

constexpr int kOtherPids = -2;  // the shared lane's PID
// kNoPid: the lane of events of no PID (a loss of sync).

struct Lane {
  int pid = 0;  // or kNoPid, kOtherPids
  std::vector<uint16_t> pids;  // whose packets it counts
  uint64_t packetsAtMark = 0;  // theirs, when their bytes were last put in a bin
  std::vector<TimeBin> bins;
  bool hasLastPts = false;
  bool hasLastDts = false;
  int64_t lastPts = 0;
  int64_t lastDts = 0;
};

struct TimeBins {
  double binWidth = kFirstBinWidth;
  int usedBins = 0;  // bins 0 to usedBins - 1 hold the file so far
  int current = 0;   // the bin the packets go to (untimed ones: 0)
  std::vector<Lane> lanes;
  int16_t laneOfPid[8192];  // -1 until the PID's first packet
};

// Readies the bins for a new file.
void startTimeBins(TimeBins& bins);

// The lane of a PID, made at its first packet.
int makeLaneFor(TimeBins& bins, int pid);
inline int laneFor(TimeBins& bins, int pid) {
  if (pid >= 0 && bins.laneOfPid[pid] >= 0) return bins.laneOfPid[pid];
  return makeLaneFor(bins, pid);
}

// The bin of file time `seconds` (untimed: 0), merging bins as needed.
int binAt(TimeBins& bins, double seconds);

// Puts the packets each lane counted since the last mark into the current
// bin; packetsOf(pid) gives a PID's packets so far.
template <typename PacketsOf>
void markLaneBytes(TimeBins& bins, PacketsOf&& packetsOf) {
  for (Lane& lane : bins.lanes) {
    uint64_t packets = 0;
    for (const uint16_t pid : lane.pids) packets += static_cast<uint64_t>(packetsOf(pid));
    lane.bins[bins.current].bytes += (packets - lane.packetsAtMark) * 188;
    lane.packetsAtMark = packets;
  }
  if (!bins.lanes.empty() && bins.usedBins <= bins.current) bins.usedBins = bins.current + 1;
}

// A PES header's timestamp, unwrapped, in the packet at hand (of the
// current bin).
inline void addTimestamp(TimeBins& bins, uint16_t pid, bool isDts, int64_t value) {
  // A step of more than a second breaks a line; presentation order goes
  // back at every B-frame, so only a decode time that goes back does.
  constexpr int64_t kJump = 90000;
  Lane& lane = bins.lanes[laneFor(bins, pid)];
  bool& hasLast = isDts ? lane.hasLastDts : lane.hasLastPts;
  int64_t& last = isDts ? lane.lastDts : lane.lastPts;
  const int64_t step = value - last;
  const bool breaks = hasLast && (step > kJump || step < (isDts ? 0 : -kJump));
  hasLast = true;
  last = value;
  ClockTrace& trace = isDts ? lane.bins[bins.current].dts : lane.bins[bins.current].pts;
  if (!trace.present) {
    trace.present = true;
    trace.first = value;
  }
  trace.breaks = trace.breaks || breaks;
  trace.last = value;
}

// An interval between two PCRs of a PID, ending at the packet at hand.
void addPcrInterval(TimeBins& bins, uint16_t pid, double interval);

// An indicator's occurrence.
void addEvent(TimeBins& bins, Indicator indicator, const PacketPlace& place, int pid);

#endif  // VANTREL_INSPECT_TIME_BINS_H_
