#include "inspect/indicators.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An occurrence keeps its whole detail, whatever the size of the numbers
// in it (it was once cut at 71 characters: "... bytes skippe").
TEST(IndicatorsTest, AnOccurrenceKeepsItsWholeDetail) {
  Indicators indicators;
  clearIndicators(indicators, 10);
  PacketPlace place;
  const long long largest = 9223372036854775807LL;
  countIndicator(indicators, Indicator::kTsSyncLoss, place, kNoPid,
                 "sync lost at byte %lld, found again at %lld: %lld bytes skipped", largest,
                 largest, largest);
  const IndicatorTally& tally = tallyOf(indicators, Indicator::kTsSyncLoss);
  ASSERT_EQ(tally.events.size(), 1u);
  EXPECT_EQ(std::string(tally.events[0].detail),
            "sync lost at byte 9223372036854775807, found again at 9223372036854775807: "
            "9223372036854775807 bytes skipped");
}

}  // namespace

namespace {

// An interval over its limit is printed to the decimals that show it over.
TEST(DecimalsOverTest, EnoughToShowTheLimitPassed) {
  struct Case {
    double seconds, limit;
    int decimals;
  };
  for (const Case& c : {Case{0.0404, 0.040, 4}, Case{0.1, 0.040, 3}, Case{0.04004, 0.040, 5},
                        Case{0.5000001, 0.5, 6}, Case{5.25, 5, 3}}) {
    EXPECT_EQ(decimalsOver(c.seconds, c.limit), c.decimals) << c.seconds;
  }
}

}  // namespace
