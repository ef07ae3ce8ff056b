#include "report/json_report.h"

#include <cinttypes>
#include <cstdio>

template <typename Value, typename PrintEntry>
static void printJsonMap(const PidMap<Value>& map, PrintEntry printEntry) {
  std::printf("{");
  bool first = true;
  map.forEach([&](uint16_t pid, const Value& value) {
    if (!first) std::printf(",");
    first = false;
    printEntry(pid, value);
  });
  std::printf("}");
}

void printJsonTimeMap(const PidMap<int64_t>& times) {
  printJsonMap(times, [](uint16_t pid, int64_t value) {
    std::printf("\"%d\":%" PRId64, pid, value);
  });
}

void printJsonCcMap(const PidMap<uint8_t>& counters) {
  printJsonMap(counters, [](uint16_t pid, uint8_t counter) {
    std::printf("\"%d\":%d", pid, counter);
  });
}

static void printJsonClockPair(const char* kind, const ClockValue& lowest,
                               const ClockValue& highest) {
  std::printf(",\"%s_first\":{\"base\":%" PRId64 ",\"ext\":%d}", kind,
              lowest.base, lowest.ext);
  std::printf(",\"%s_last\":{\"base\":%" PRId64 ",\"ext\":%d}", kind,
              highest.base, highest.ext);
}

// The clock pairs are present when the stream carried such a clock, which
// the records as read tell in both objects.
static void printJsonValues(const StreamState& state,
                            const PidMap<int64_t>& ptsLowest,
                            const PidMap<int64_t>& ptsHighest,
                            const PidMap<int64_t>& dtsLowest,
                            const PidMap<int64_t>& dtsHighest,
                            const ClockValue& pcrLowest,
                            const ClockValue& pcrHighest,
                            const ClockValue& opcrLowest,
                            const ClockValue& opcrHighest,
                            const PidMap<uint8_t>& ccFirst,
                            const PidMap<uint8_t>& ccLast) {
  std::printf("{\"pts_first\":");
  printJsonTimeMap(ptsLowest);
  std::printf(",\"pts_last\":");
  printJsonTimeMap(ptsHighest);
  if (!dtsLowest.empty()) {
    std::printf(",\"dts_first\":");
    printJsonTimeMap(dtsLowest);
    std::printf(",\"dts_last\":");
    printJsonTimeMap(dtsHighest);
  }
  if (!isEmptyClock(state.pcrMin)) printJsonClockPair("pcr", pcrLowest, pcrHighest);
  if (!isEmptyClock(state.opcrMin)) {
    printJsonClockPair("opcr", opcrLowest, opcrHighest);
  }
  std::printf(",\"cc_first\":");
  printJsonCcMap(ccFirst);
  std::printf(",\"cc_last\":");
  printJsonCcMap(ccLast);
  std::printf("}");
}

void printJsonReport(const StreamState& state, const RunSettings& settings) {
  std::printf("{\"pids\":");
  // Stream names are fixed plain texts: no escaping is needed.
  printJsonMap(state.streamNames, [](uint16_t pid, const char* name) {
    std::printf("\"%d\":\"%s\"", pid, name);
  });
  std::printf(",\"original\":");
  printJsonValues(state, state.ptsMin, state.ptsMax, state.dtsMin, state.dtsMax,
                  state.pcrMin, state.pcrMax, state.opcrMin, state.opcrMax,
                  state.ccFirst, state.ccLast);
  if (!settings.analysisMode) {
    std::printf(",\"modified\":");
    printJsonValues(state, state.ptsMinModified, state.ptsMaxModified,
                    state.dtsMinModified, state.dtsMaxModified,
                    state.pcrMinModified, state.pcrMaxModified,
                    state.opcrMinModified, state.opcrMaxModified,
                    state.ccFirstModified, state.ccLastModified);
  }
  std::printf("}");
}
