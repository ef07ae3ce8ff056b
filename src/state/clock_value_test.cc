#include "state/clock_value.h"

#include <gtest/gtest.h>

namespace {

TEST(ClockValueTest, OrderIsSignedBaseThenExtension) {
  EXPECT_TRUE(clockBelow({100, 5}, {100, 6}));
  EXPECT_TRUE(clockBelow({100, 5}, {101, 0}));
  EXPECT_FALSE(clockBelow({100, 5}, {100, 5}));
  // A base shifted below 0 ranks below every other.
  EXPECT_TRUE(clockBelow({-100, 0}, {0, 0}));
  EXPECT_TRUE(clockBelow({-100, 0}, {8589934591, 0}));
}

TEST(ClockValueTest, WidenKeepsTiesAndTakesZero) {
  ClockValue lowest;
  ClockValue highest;
  EXPECT_TRUE(isEmptyClock(lowest));
  EXPECT_EQ(lowest.base, 1099511627776);
  widenClockRange(lowest, highest, {0, 0});  // base 0 is a real sample
  EXPECT_EQ(lowest.base, 0);
  EXPECT_EQ(highest.base, 0);
  widenClockRange(lowest, highest, {100, 7});
  widenClockRange(lowest, highest, {100, 5});
  EXPECT_EQ(highest.ext, 7);
  widenClockRange(lowest, highest, {-100, 0});
  EXPECT_EQ(highest.base, 100);
  EXPECT_EQ(lowest.base, -100);
}

}  // namespace
