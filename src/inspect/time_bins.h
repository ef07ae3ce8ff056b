// The file in time bins, for a picture of it: per lane (a PID) its bytes,
// its PTS and DTS, its indicator events by priority and its longest PCR
// gap, in a fixed number of bins of file time. A file longer than the bins
// cover has each pair of bins merged into one twice as wide: memory stays
// flat whatever the length, and the input may be a pipe.
#ifndef VANTREL_INSPECT_TIME_BINS_H_
#define VANTREL_INSPECT_TIME_BINS_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "inspect/indicators.h"

constexpr int kTimeBins = 128;
// PIDs after the first kMaxLanes - 1 share the last lane.
constexpr int kMaxLanes = 48;
constexpr double kFirstBinWidth = 1.0 / 32;  // seconds: 4 s in all at first

// One timestamp (PTS or DTS) of one lane in one bin, unwrapped (90 kHz):
// the last one in the bin, enough to draw a line through the bins.
struct ClockTrace {
  bool present = false;
  bool breaks = false;  // it jumps, or goes back, on its way into or inside the bin
  int64_t last = 0;
  int64_t lowest = 0;  // of the values read in the bin
  int64_t highest = 0;
};

// What the bins read of a PID's timestamps at each bin's edge.
struct ClockSnapshot {
  bool present = false;   // one has been read
  int64_t last = 0;       // the latest, unwrapped
  uint32_t readings = 0;  // how many so far
  uint32_t jumps = 0;     // steps that break the line so far
  int64_t low = 0;        // the lowest and highest since the last mark
  int64_t high = 0;
};

struct LaneSnapshot {
  uint64_t packets = 0;
  ClockSnapshot pts;
  ClockSnapshot dts;
};

struct TimeBin {
  uint64_t bytes = 0;
  uint32_t events[2] = {};  // by priority
  uint32_t indicators = 0;  // one bit per indicator that counted here
  double longestPcrGap = 0;  // seconds, of PCR_repetition measures ending here
  ClockTrace pts;
  ClockTrace dts;
};

constexpr int kOtherPids = -2;  // the shared lane's PID
// kNoPid: the lane of events of no PID (a loss of sync).

struct Lane {
  int pid = 0;  // or kNoPid, kOtherPids
  std::vector<uint16_t> pids;  // whose packets it counts
  LaneSnapshot atMark;  // as read when the last bin was filled
  std::vector<TimeBin> bins;
};

struct TimeBins {
  double origin = 0;  // the time the first bin starts at
  double binWidth = kFirstBinWidth;
  int usedBins = 0;  // bins 0 to usedBins - 1 hold the file so far
  int current = 0;   // the bin the packets go to (untimed ones: 0)
  std::vector<Lane> lanes;
  int16_t laneOfPid[8192];  // -1 until the PID's first packet
};

// Readies the bins for a new file.
void startTimeBins(TimeBins& bins);

// Empties the bins for a new stretch of the same input from `origin` on:
// the lanes stay, and what they counted before stays out of the bins.
void restartTimeBins(TimeBins& bins, double origin);

// The lane of a PID, made at its first packet.
int makeLaneFor(TimeBins& bins, int pid);
inline int laneFor(TimeBins& bins, int pid) {
  if (pid >= 0 && bins.laneOfPid[pid] >= 0) return bins.laneOfPid[pid];
  return makeLaneFor(bins, pid);
}

// The bin of file time `seconds` (untimed, or before the origin: 0),
// merging bins as needed.
int binAt(TimeBins& bins, double seconds);

// Puts what each lane's PIDs did since the last mark into the current bin:
// their packets' bytes and, for a lane of one PID, its latest PTS and DTS.
// snapshotOf(pid) gives a PID's figures so far.
template <typename SnapshotOf>
void markLanes(TimeBins& bins, SnapshotOf&& snapshotOf) {
  for (Lane& lane : bins.lanes) {
    TimeBin& bin = lane.bins[bins.current];
    LaneSnapshot now;
    for (const uint16_t pid : lane.pids) {
      const LaneSnapshot one = snapshotOf(pid);
      now.packets += one.packets;
      if (lane.pids.size() == 1) {
        now.pts = one.pts;
        now.dts = one.dts;
      }
    }
    bin.bytes += (now.packets - lane.atMark.packets) * 188;
    for (const bool isDts : {false, true}) {
      const ClockSnapshot& clock = isDts ? now.dts : now.pts;
      const ClockSnapshot& before = isDts ? lane.atMark.dts : lane.atMark.pts;
      if (!clock.present || clock.readings == before.readings) continue;
      ClockTrace& trace = isDts ? bin.dts : bin.pts;
      trace.lowest = trace.present ? std::min(trace.lowest, clock.low) : clock.low;
      trace.highest = trace.present ? std::max(trace.highest, clock.high) : clock.high;
      trace.present = true;
      trace.breaks = trace.breaks || clock.jumps != before.jumps;
      trace.last = clock.last;
    }
    lane.atMark = now;
  }
  if (!bins.lanes.empty() && bins.usedBins <= bins.current) bins.usedBins = bins.current + 1;
}

// An interval between two PCRs of a PID, ending at the packet at hand.
void addPcrInterval(TimeBins& bins, uint16_t pid, double interval);

// An indicator's occurrence.
void addEvent(TimeBins& bins, Indicator indicator, const PacketPlace& place, int pid);

#endif  // VANTREL_INSPECT_TIME_BINS_H_
