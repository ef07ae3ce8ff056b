#include "timing/timestamp.h"

#include <cinttypes>
#include <cstdio>

int64_t decodeTimestamp(const uint8_t* field) {
  return static_cast<int64_t>(uint64_t{(field[0] >> 1) & 7u} << 30 |
                              uint64_t{field[1]} << 22 |
                              uint64_t{field[2]} >> 1 << 15 |
                              uint64_t{field[3]} << 7 | field[4] >> 1);
}

void encodeTimestamp(uint8_t* field, int64_t value, uint8_t prefix) {
  const uint64_t bits = static_cast<uint64_t>(value);
  field[0] = static_cast<uint8_t>(prefix << 4 | ((bits >> 30) & 7) << 1 | 1);
  field[1] = static_cast<uint8_t>(bits >> 22);
  field[2] = static_cast<uint8_t>(((bits >> 15) & 0x7F) << 1 | 1);
  field[3] = static_cast<uint8_t>(bits >> 7);
  field[4] = static_cast<uint8_t>((bits & 0x7F) << 1 | 1);
}

void widenTimestampRange(PidMap<int64_t>& lowest, PidMap<int64_t>& highest,
                         uint16_t pid, int64_t value) {
  if (int64_t* low = lowest.find(pid)) {
    if (value < *low) *low = value;
    int64_t& high = highest.entry(pid);
    if (value > high) high = value;
  } else {
    lowest.entry(pid) = value;
    highest.entry(pid) = value;
  }
}

namespace {

// The maps of one kind of timestamp, PTS or DTS.
struct TimestampMaps {
  PidMap<int64_t>& latest;
  PidMap<int64_t>& lowest;
  PidMap<int64_t>& highest;
  PidMap<int64_t>& lowestShifted;
  PidMap<int64_t>& highestShifted;
};

// Records the field as read and, in modification mode, rewrites it shifted by
// the PID's offset. Returns the value for the trace: shifted or as read.
int64_t processTimestampField(uint8_t* field, uint8_t prefix, const char* kind,
                              TimestampMaps maps, uint16_t pid,
                              const RunSettings& settings) {
  const int64_t value = decodeTimestamp(field);
  maps.latest.entry(pid) = value;
  widenTimestampRange(maps.lowest, maps.highest, pid, value);
  if (settings.analysisMode) return value;

  const int64_t* found = settings.ptsOffsets.find(pid);
  const int64_t offset = found != nullptr ? *found : 0;
  const int64_t shifted = addTicks(value, offset);
  if (settings.verbose) {
    std::printf("Correct %s %" PRId64 ", by %" PRId64 ", got %" PRId64 "\n", kind,
                value, offset, shifted);
  }
  // Rewritten also with offset 0, so prefix and markers always come out
  // standard.
  encodeTimestamp(field, shifted, prefix);
  widenTimestampRange(maps.lowestShifted, maps.highestShifted, pid, shifted);
  return shifted;
}

}  // namespace

void processPesTimestamps(uint8_t* optionalFields, StreamState& state,
                          const RunSettings& settings, int headerDataLength,
                          int ptsDtsFlags) {
  const uint16_t pid = state.currentPid;
  int64_t pts = 0;
  int64_t dts = 0;
  if (ptsDtsFlags & 2) {
    pts = processTimestampField(
        optionalFields, static_cast<uint8_t>(ptsDtsFlags), "PTS",
        {state.ptsLatest, state.ptsMin, state.ptsMax, state.ptsMinModified,
         state.ptsMaxModified},
        pid, settings);
  }
  if (ptsDtsFlags & 1) {
    dts = processTimestampField(
        optionalFields + kTimestampFieldSize, 0x1, "DTS",
        {state.dtsLatest, state.dtsMin, state.dtsMax, state.dtsMinModified,
         state.dtsMaxModified},
        pid, settings);
  }
  if (state.observer != nullptr && state.observer->pesTimestamps != nullptr &&
      (ptsDtsFlags & 2)) {
    state.observer->pesTimestamps(state.observer->context, pid, state.ptsLatest.find(pid),
                                  (ptsDtsFlags & 1) ? state.dtsLatest.find(pid) : nullptr);
  }
  if (settings.verbose) {
    std::printf("[%" PRId64 "] Correct PTS: len=%d, flags=0x%x\n",
                settings.packetIndex, headerDataLength, ptsDtsFlags);
    std::printf("PTS = %" PRId64 " DTS = %" PRId64 "\n", pts, dts);
  }
}
