#include "report/text_report.h"

#include <cinttypes>
#include <cstdio>

void printTextCcMap(const PidMap<uint8_t>& counters) {
  counters.forEach([](uint16_t pid, uint8_t counter) {
    std::printf("  %d: %d\n", pid, counter);
  });
}

static void printTextTimeMap(const PidMap<int64_t>& times) {
  times.forEach([](uint16_t pid, int64_t value) {
    std::printf("  %d: %" PRId64 "\n", pid, value);
  });
}

// The lists are printed when the map of lowest values has an entry; the map
// of highest values holds the same PIDs.
static void printTextTimeRange(const char* kind, const PidMap<int64_t>& lowest,
                               const PidMap<int64_t>& highest) {
  if (lowest.empty()) return;
  std::printf("%s by pid first:\n", kind);
  printTextTimeMap(lowest);
  std::printf("%s by pid last:\n", kind);
  printTextTimeMap(highest);
}

static void printTextClockRange(const char* kind, const ClockValue& lowest,
                                const ClockValue& highest) {
  if (isEmptyClock(lowest)) return;
  std::printf("First %s %" PRId64 ", %d\n", kind, lowest.base, lowest.ext);
  std::printf("Last %s %" PRId64 ", %d\n", kind, highest.base, highest.ext);
}

static void printTextBlock(const PidMap<int64_t>& ptsLowest,
                           const PidMap<int64_t>& ptsHighest,
                           const PidMap<int64_t>& dtsLowest,
                           const PidMap<int64_t>& dtsHighest,
                           const ClockValue& pcrLowest, const ClockValue& pcrHighest,
                           const ClockValue& opcrLowest,
                           const ClockValue& opcrHighest,
                           const PidMap<uint8_t>& ccFirst,
                           const PidMap<uint8_t>& ccLast) {
  printTextTimeRange("PTS", ptsLowest, ptsHighest);
  printTextTimeRange("DTS", dtsLowest, dtsHighest);
  printTextClockRange("PCR", pcrLowest, pcrHighest);
  printTextClockRange("OPCR", opcrLowest, opcrHighest);
  std::printf("CC by pid first\n");
  printTextCcMap(ccFirst);
  std::printf("CC by pid last\n");
  printTextCcMap(ccLast);
}

void printTextReport(const StreamState& state, const RunSettings& settings) {
  std::printf("========== print state =======\n");
  std::printf("Stream types by pid\n");
  state.streamNames.forEach([](uint16_t pid, const char* name) {
    std::printf("  %d: %s\n", pid, name);
  });
  printTextBlock(state.ptsMin, state.ptsMax, state.dtsMin, state.dtsMax,
                 state.pcrMin, state.pcrMax, state.opcrMin, state.opcrMax,
                 state.ccFirst, state.ccLast);
  if (!settings.analysisMode) {
    std::printf("**** after change ****\n");
    printTextBlock(state.ptsMinModified, state.ptsMaxModified,
                   state.dtsMinModified, state.dtsMaxModified,
                   state.pcrMinModified, state.pcrMaxModified,
                   state.opcrMinModified, state.opcrMaxModified,
                   state.ccFirstModified, state.ccLastModified);
  }
  std::printf("========== =========== =======\n");
}
