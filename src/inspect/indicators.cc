#include "inspect/indicators.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

struct IndicatorText {
  const char* name;
  const char* number;
};

constexpr IndicatorText kTexts[kIndicatorCount] = {
    {"TS_sync_loss", "1.1"},
    {"Sync_byte_error", "1.2"},
    {"PAT_error", "1.3"},
    {"Continuity_count_error", "1.4"},
    {"PMT_error", "1.5"},
    {"PID_error", "1.6"},
    {"Transport_error", "2.1"},
    {"CRC_error", "2.2"},
    {"PCR_error", "2.3"},
    {"PCR_repetition_error", "2.3a"},
    {"PCR_discontinuity_indicator_error", "2.3b"},
    {"PCR_accuracy_error", "2.4"},
    {"PTS_error", "2.5"},
    {"CAT_error", "2.6"},
};

}  // namespace

const char* indicatorName(Indicator indicator) {
  return kTexts[static_cast<int>(indicator)].name;
}

const char* indicatorNumber(Indicator indicator) {
  return kTexts[static_cast<int>(indicator)].number;
}

int indicatorPriority(Indicator indicator) {
  return static_cast<int>(indicator) <= static_cast<int>(Indicator::kPidError) ? 1 : 2;
}

void clearIndicators(Indicators& indicators, size_t maxEvents) {
  indicators.maxEvents = maxEvents;
  for (IndicatorTally& tally : indicators.tallies) {
    tally.count = 0;
    tally.measured = true;
    tally.events.clear();
  }
}

void countIndicator(Indicators& indicators, Indicator indicator, const PacketPlace& place,
                    int pid, const char* format, ...) {
  IndicatorTally& tally = tallyOf(indicators, indicator);
  ++tally.count;
  if (indicators.onEvent != nullptr) indicators.onEvent(indicators.eventContext, indicator, place, pid);
  if (tally.events.size() >= indicators.maxEvents) return;
  IndicatorEvent& event = tally.events.emplace_back();
  event.place = place;
  event.pid = pid;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(event.detail, sizeof event.detail, format, arguments);
  va_end(arguments);
}

int64_t indicatorTotal(const Indicators& indicators) {
  int64_t total = 0;
  for (int i = 0; i < kIndicatorCount; ++i) {
    const auto indicator = static_cast<Indicator>(i);
    // 2.3 counts each PCR fault once; its parts 2.3a and 2.3b say which it
    // was, and are not added again.
    if (indicator == Indicator::kPcrRepetitionError ||
        indicator == Indicator::kPcrDiscontinuityIndicatorError) {
      continue;
    }
    const IndicatorTally& tally = indicators.tallies[i];
    if (tally.measured) total += tally.count;
  }
  return total;
}

int decimalsOver(double seconds, double limit) {
  double scale = 1000;
  for (int decimals = 3; decimals < 6; ++decimals, scale *= 10) {
    if (std::round(seconds * scale) / scale > limit) return decimals;
  }
  return 6;
}
