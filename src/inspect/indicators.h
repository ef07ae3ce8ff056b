// The indicators of a transport stream's health, priorities 1 and 2 of the
// broadcasters' measurement guidelines: a count each, and the first few
// occurrences with the place where each happened.
#ifndef VANTREL_INSPECT_INDICATORS_H_
#define VANTREL_INSPECT_INDICATORS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

enum class Indicator : int {
  kTsSyncLoss,
  kSyncByteError,
  kPatError,
  kContinuityCountError,
  kPmtError,
  kPidError,
  kTransportError,
  kCrcError,
  kPcrError,
  kPcrRepetitionError,
  kPcrDiscontinuityIndicatorError,
  kPcrAccuracyError,
  kPtsError,
  kCatError,
};
constexpr int kIndicatorCount = 14;

// "TS_sync_loss", "Continuity_count_error", ...
const char* indicatorName(Indicator indicator);
// "1.1", "2.3a", ...
const char* indicatorNumber(Indicator indicator);
// 1 or 2.
int indicatorPriority(Indicator indicator);

// Where in the file something happened. Untimed places (before the clock
// has two PCRs) have no time.
struct PacketPlace {
  int64_t packet = 0;  // index among the packets of this file, from 0
  int64_t offset = 0;  // byte offset in the file
  bool timed = false;
  double time = 0;     // file time in seconds, when timed
};

constexpr int kNoPid = -1;

struct IndicatorEvent {
  PacketPlace place;
  int pid = kNoPid;
  // Room for the longest detail: "sync lost at byte N, found again at M:
  // K bytes skipped" with 19-digit numbers is 101 characters.
  char detail[160] = {};
};

struct IndicatorTally {
  int64_t count = 0;
  bool measured = true;
  std::vector<IndicatorEvent> events;  // the first maxEvents occurrences
};

struct Indicators {
  IndicatorTally tallies[kIndicatorCount];
  size_t maxEvents = 10;
  // Told of every occurrence, kept or not, when set.
  void (*onEvent)(void* context, Indicator indicator, const PacketPlace& place, int pid) = nullptr;
  void* eventContext = nullptr;
};

inline IndicatorTally& tallyOf(Indicators& indicators, Indicator indicator) {
  return indicators.tallies[static_cast<int>(indicator)];
}
inline const IndicatorTally& tallyOf(const Indicators& indicators, Indicator indicator) {
  return indicators.tallies[static_cast<int>(indicator)];
}

// Empties every tally for the next file; all are measured again. The
// listener stays.
void clearIndicators(Indicators& indicators, size_t maxEvents);

// Counts one occurrence; the detail, a printf format, is written only for
// an occurrence that is kept.
void countIndicator(Indicators& indicators, Indicator indicator, const PacketPlace& place,
                    int pid, const char* format, ...) __attribute__((format(printf, 5, 6)));

// The decimals (3 to 6) that show `seconds` over `limit`: a PCR 40.4 ms
// after the last, over a limit of 40 ms, is "0.0404 s", not "0.040 s".
int decimalsOver(double seconds, double limit);

// The measured counts added up, each indicator of the table once: 2.3, not
// its parts 2.3a and 2.3b again.
int64_t indicatorTotal(const Indicators& indicators);

#endif  // VANTREL_INSPECT_INDICATORS_H_
