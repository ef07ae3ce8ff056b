#include "inspect/file_clock.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMs = kPcrTicksPerSecond / 1000;

TEST(FileClockTest, UntimedUntilTheSecondPcr) {
  FileClock clock;
  addReferencePcr(clock, 1000 * kMs, 0);
  EXPECT_FALSE(clock.timed);
  addReferencePcr(clock, 1040 * kMs, 188 * 10);
  ASSERT_TRUE(clock.timed);
  EXPECT_DOUBLE_EQ(fileTimeAt(clock, 188 * 10), 0.040);
  // Between PCRs time runs on at the rate of the last pair.
  EXPECT_DOUBLE_EQ(fileTimeAt(clock, 188 * 15), 0.060);
}

TEST(FileClockTest, SecondPcrThatGivesNoRateIsTheFirstAgain) {
  FileClock clock;
  addReferencePcr(clock, 1000 * kMs, 0);
  addReferencePcr(clock, 900 * kMs, 188);
  EXPECT_FALSE(clock.timed);
  addReferencePcr(clock, 940 * kMs, 188 * 11);
  ASSERT_TRUE(clock.timed);
  EXPECT_DOUBLE_EQ(fileTimeAt(clock, 188 * 11), 0.040);
}

TEST(FileClockTest, StepsTakenOrPredicted) {
  struct Case {
    const char* name;
    int64_t stepMs;
    int64_t packets;  // since the last PCR; the rate is 4 ms a packet
    double expected;  // seconds added to file time
  };
  const Case cases[] = {
      {"a step in 0 to 100 ms, whatever the bytes", 90, 3, 0.090},
      {"a longer step near the prediction", 300, 70, 0.300},
      {"a jump far from the prediction", 1000, 10, 0.040},
      {"a step back", -500, 10, 0.040},
  };
  for (const Case& c : cases) {
    FileClock clock;
    addReferencePcr(clock, 0, 0);
    addReferencePcr(clock, 40 * kMs, 188 * 10);  // 4 ms a packet
    const double before = fileTimeAt(clock, 188 * 10);
    const int64_t pcr = (40 + c.stepMs) * kMs;
    addReferencePcr(clock, pcr < 0 ? pcr + kPcrModulus : pcr, 188 * (10 + c.packets));
    EXPECT_NEAR(fileTimeAt(clock, 188 * (10 + c.packets)) - before, c.expected, 1e-9) << c.name;
  }
}

TEST(FileClockTest, PcrWrapIsAStepForward) {
  FileClock clock;
  addReferencePcr(clock, kPcrModulus - 20 * kMs, 0);
  addReferencePcr(clock, 20 * kMs, 188 * 10);
  ASSERT_TRUE(clock.timed);
  EXPECT_DOUBLE_EQ(fileTimeAt(clock, 188 * 10), 0.040);
  EXPECT_EQ(nearestPcrDifference(-kPcrModulus + 5), 5);
  EXPECT_EQ(nearestPcrDifference(kPcrModulus / 2 + 1), -kPcrModulus / 2 + 1);
}

}  // namespace
