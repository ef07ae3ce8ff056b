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
