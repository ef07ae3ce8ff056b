#include "timing/timeline.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kHalf = kClockModulus / 2;

TEST(TimelineTest, NearestDifference) {
  const int64_t cases[][2] = {
      {0, 0},
      {1, 1},
      {-1, -1},
      {kHalf, kHalf},
      {kHalf + 1, -kHalf + 1},
      {-kHalf, kHalf},
      {kClockModulus - 3600, -3600},
      {-(kClockModulus - 3600), 3600},
      {INT64_MIN, 0},
      {INT64_MAX, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(nearestClockDifference(c[0]), c[1]) << c[0];
}

TEST(TimelineTest, FollowsTheWrapBothWays) {
  Timeline line;
  EXPECT_EQ(followTimeline(line, kClockModulus - 3600), kClockModulus - 3600);
  EXPECT_EQ(followTimeline(line, 0), kClockModulus);
  EXPECT_EQ(followTimeline(line, 3600), kClockModulus + 3600);
  // A B-frame presented before its predecessor, across the wrap again.
  EXPECT_EQ(followTimeline(line, kClockModulus - 1800), kClockModulus - 1800);
  EXPECT_EQ(line.lowest, kClockModulus - 3600);
  EXPECT_EQ(line.highest, kClockModulus + 3600);
  EXPECT_EQ(line.latest, kClockModulus - 1800);
}

TEST(TimelineTest, ADiscontinuityStartsANewPart) {
  // Forward within a second, then ten seconds back, then an announced break.
  Timeline line;
  for (int64_t value : {900000, 903600, 907200}) followTimeline(line, value);
  EXPECT_EQ(line.parts, 1);
  followTimeline(line, 0);
  followTimeline(line, 3600);
  EXPECT_EQ(line.parts, 2);
  EXPECT_EQ(line.lowest, 900000);  // the start of the first part
  EXPECT_EQ(line.highest, 3600);   // the end of the last part
  line.breakPending = true;
  followTimeline(line, 7200);  // a step of a frame, announced as a break
  EXPECT_EQ(line.parts, 3);
  EXPECT_EQ(line.highest, 7200);
  followTimeline(line, 7200 + 90000);  // exactly a second: no break
  EXPECT_EQ(line.parts, 3);
  EXPECT_EQ(line.highest, 97200);
}

TEST(TimelineTest, MostFrequentPositiveStep) {
  StepCounts counts;
  EXPECT_EQ(mostFrequentStep(counts), 0);
  for (int64_t step : {3600, 0, -3600, 7200, 3600, 1800, 7200}) countStep(counts, step);
  // 3600 and 7200 tie twice each: the smaller wins.
  EXPECT_EQ(mostFrequentStep(counts), 3600);
  countStep(counts, 7200);
  EXPECT_EQ(mostFrequentStep(counts), 7200);
  // Distinct steps beyond the table are not counted; the table stays valid.
  for (int64_t step = 1; step <= 40; ++step) countStep(counts, step * 11);
  EXPECT_EQ(counts.size, kDistinctSteps);
  EXPECT_EQ(mostFrequentStep(counts), 7200);
}

}  // namespace
