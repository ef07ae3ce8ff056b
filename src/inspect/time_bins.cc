#include "inspect/time_bins.h"

#include <algorithm>

namespace {

Lane& makeLane(TimeBins& bins, int pid) {
  Lane& lane = bins.lanes.emplace_back();
  lane.pid = pid;
  lane.bins.assign(kTimeBins, TimeBin{});
  return lane;
}

ClockTrace merged(const ClockTrace& a, const ClockTrace& b) {
  if (!a.present) return b;
  if (!b.present) return a;
  return ClockTrace{true, a.breaks || b.breaks, b.last, std::min(a.lowest, b.lowest),
                    std::max(a.highest, b.highest)};
}

// Each pair of bins becomes one twice as wide.
void mergePairs(TimeBins& bins) {
  for (Lane& lane : bins.lanes) {
    for (int i = 0; i < kTimeBins / 2; ++i) {
      const TimeBin& a = lane.bins[2 * i];
      const TimeBin& b = lane.bins[2 * i + 1];
      TimeBin both;
      both.bytes = a.bytes + b.bytes;
      both.events[0] = a.events[0] + b.events[0];
      both.events[1] = a.events[1] + b.events[1];
      both.indicators = a.indicators | b.indicators;
      both.longestPcrGap = std::max(a.longestPcrGap, b.longestPcrGap);
      both.pts = merged(a.pts, b.pts);
      both.dts = merged(a.dts, b.dts);
      lane.bins[i] = both;
    }
    std::fill(lane.bins.begin() + kTimeBins / 2, lane.bins.end(), TimeBin{});
  }
  bins.binWidth *= 2;
  bins.usedBins = (bins.usedBins + 1) / 2;
  bins.current /= 2;
}

}  // namespace

void startTimeBins(TimeBins& bins) {
  bins.origin = 0;
  bins.binWidth = kFirstBinWidth;
  bins.usedBins = 0;
  bins.current = 0;
  bins.lanes.clear();
  std::fill(std::begin(bins.laneOfPid), std::end(bins.laneOfPid), int16_t{-1});
}

void restartTimeBins(TimeBins& bins, double origin) {
  bins.origin = origin;
  bins.binWidth = kFirstBinWidth;
  bins.usedBins = 0;
  bins.current = 0;
  for (Lane& lane : bins.lanes) std::fill(lane.bins.begin(), lane.bins.end(), TimeBin{});
}

int makeLaneFor(TimeBins& bins, int pid) {
  for (size_t i = 0; i < bins.lanes.size(); ++i) {
    if (bins.lanes[i].pid == pid) return static_cast<int>(i);
  }
  int lane = static_cast<int>(bins.lanes.size());
  if (pid >= 0 && lane >= kMaxLanes - 1) {
    lane = -1;
    for (size_t i = 0; i < bins.lanes.size(); ++i) {
      if (bins.lanes[i].pid == kOtherPids) lane = static_cast<int>(i);
    }
    if (lane < 0) {
      lane = static_cast<int>(bins.lanes.size());
      makeLane(bins, kOtherPids);
    }
  } else {
    makeLane(bins, pid);
  }
  if (pid >= 0) {
    bins.laneOfPid[pid] = static_cast<int16_t>(lane);
    bins.lanes[lane].pids.push_back(static_cast<uint16_t>(pid));
  }
  return lane;
}

int binAt(TimeBins& bins, double seconds) {
  // A wild clock may put a packet at any time: past a million bins' worth
  // it stays in the last bin rather than merging without end.
  int bin = 0;
  seconds -= bins.origin;
  if (seconds > 0) {
    double at = seconds / bins.binWidth;
    while (at >= kTimeBins && bins.binWidth < 1e9) {
      mergePairs(bins);
      at = seconds / bins.binWidth;
    }
    bin = at >= kTimeBins ? kTimeBins - 1 : static_cast<int>(at);
  }
  bins.usedBins = std::max(bins.usedBins, bin + 1);
  return bin;
}

void addPcrInterval(TimeBins& bins, uint16_t pid, double interval) {
  TimeBin& bin = bins.lanes[laneFor(bins, pid)].bins[bins.current];
  bin.longestPcrGap = std::max(bin.longestPcrGap, interval);
}

void addEvent(TimeBins& bins, Indicator indicator, const PacketPlace& place, int pid) {
  TimeBin& bin = bins.lanes[laneFor(bins, pid)].bins[binAt(bins, place.timed ? place.time : 0)];
  ++bin.events[indicatorPriority(indicator) - 1];
  bin.indicators |= 1u << static_cast<int>(indicator);
}
