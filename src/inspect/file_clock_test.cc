#include "inspect/file_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t kMs = kPcrTicksPerSecond / 1000;

struct Pcr {
  int64_t ms;
  int64_t packet;  // the index of its packet
};

// Feeds the PCRs and gathers what they settled.
std::vector<SettledStretch> feed(FileClock& clock, const std::vector<Pcr>& pcrs) {
  std::vector<SettledStretch> settled;
  for (const Pcr& pcr : pcrs) {
    const int64_t ticks = pcr.ms * kMs;
    const ClockNews news =
        addReferencePcr(clock, ticks < 0 ? ticks + kPcrModulus : ticks, pcr.packet * 188);
    for (int i = 0; i < news.count; ++i) settled.push_back(news.stretches[i]);
  }
  return settled;
}

TEST(FileClockTest, StartsAtTheFirstPairThatTimesAnything) {
  struct Case {
    const char* name;
    std::vector<Pcr> pcrs;
    bool started;
    int64_t firstPacket;  // where file time is 0
  };
  const Case cases[] = {
      {"a first step of 40 ms", {{1000, 0}, {1040, 10}}, true, 0},
      {"a first step of 100 ms", {{1000, 0}, {1100, 10}}, true, 0},
      {"a step back first", {{1000, 0}, {900, 1}, {940, 11}}, true, 1},
      {"a jump of an hour first", {{0, 0}, {3600040, 10}, {3600080, 20}}, true, 10},
      {"200 ms steps, repeated", {{0, 0}, {200, 10}, {200 + 240, 20}}, true, 0},
      {"200 ms steps, not repeated", {{0, 0}, {200, 10}, {200 + 260, 20}}, false, 0},
      {"... then one of 40 ms", {{0, 0}, {200, 10}, {460, 20}, {500, 30}}, true, 20},
      {"a step over a second, twice", {{0, 0}, {1100, 10}, {2200, 20}}, false, 0},
      {"one PCR", {{0, 0}}, false, 0},
  };
  for (const Case& c : cases) {
    FileClock clock;
    feed(clock, c.pcrs);
    EXPECT_EQ(clock.started, c.started) << c.name;
    if (c.started) {
      EXPECT_EQ(clock.firstPcrOffset, c.firstPacket * 188) << c.name;
    }
  }
}

TEST(FileClockTest, PacketsBetweenPcrsAreInterpolated) {
  FileClock clock;
  // A variable rate: 10 packets in the first 40 ms, 2 in the next.
  const std::vector<SettledStretch> settled = feed(clock, {{0, 0}, {40, 10}, {80, 12}});
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_EQ(settled[0].end, 10 * 188);
  EXPECT_DOUBLE_EQ(fileTimeAt(settled[0].line, 5 * 188), 0.020);
  EXPECT_DOUBLE_EQ(fileTimeAt(settled[1].line, 11 * 188), 0.060);
  // After the last PCR time runs on at the recent rate: 12 packets in 80 ms.
  EXPECT_DOUBLE_EQ(fileTimeAt(lineAfterLastPcr(clock), 14 * 188), 0.080 + 2 * 0.080 / 12);
}

TEST(FileClockTest, TheRecentRateIsThatOfAboutTheLastSecond) {
  FileClock clock;
  // 40 ms pairs of 10 packets for two seconds, then three pairs of 2.
  std::vector<Pcr> pcrs;
  for (int i = 0; i <= 50; ++i) pcrs.push_back({40 * i, 10 * i});
  for (int i = 1; i <= 3; ++i) pcrs.push_back({2000 + 40 * i, 500 + 2 * i});
  feed(clock, pcrs);
  // Back to the PCR at 1.120 s (packet 280): 1 s over 226 packets.
  const TimeLine after = lineAfterLastPcr(clock);
  EXPECT_NEAR(fileTimeAt(after, 507 * 188) - fileTimeAt(after, 506 * 188), 1.0 / 226, 1e-12);
}

TEST(FileClockTest, TheConfirmingPcrTimesBothPairs) {
  FileClock clock;
  const std::vector<SettledStretch> settled = feed(clock, {{0, 0}, {200, 10}, {400, 30}});
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_DOUBLE_EQ(fileTimeAt(settled[0].line, 5 * 188), 0.100);
  EXPECT_DOUBLE_EQ(fileTimeAt(settled[1].line, 20 * 188), 0.300);
}

TEST(FileClockTest, UnconfirmedPairsLeaveTheirPacketsUntimed) {
  FileClock clock;
  const std::vector<SettledStretch> settled = feed(clock, {{0, 0}, {200, 10}, {600, 20}});
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].end, 10 * 188);
  EXPECT_FALSE(settled[0].line.timed);
  EXPECT_EQ(clock.trials, 2);  // 200 to 600 waits for its repeat
}

// The next PCR too far off to wait for (PCRs a second apart at 100 Mbit/s
// lie 12 MB apart): a pair on trial starts the clock unconfirmed, a PCR
// alone times nothing.
TEST(FileClockTest, ATrialEndedEarlyStartsOnAPairOnly) {
  FileClock pair;
  feed(pair, {{0, 0}, {1000, 66000}});
  const ClockNews news = endTrial(pair);
  ASSERT_EQ(news.count, 1);
  EXPECT_TRUE(pair.started);
  EXPECT_EQ(news.stretches[0].end, 66000 * 188);
  EXPECT_DOUBLE_EQ(fileTimeAt(news.stretches[0].line, 33000 * 188), 0.5);
  EXPECT_DOUBLE_EQ(fileTimeAt(lineAfterLastPcr(pair), 99000 * 188), 1.5);

  FileClock alone;
  feed(alone, {{0, 0}});
  EXPECT_EQ(endTrial(alone).count, 0);
  EXPECT_FALSE(alone.started);
  EXPECT_FALSE(lineAfterLastPcr(alone).timed);
  EXPECT_EQ(alone.trials, 0);
}

TEST(FileClockTest, StepsTakenOrDiscontinuities) {
  struct Case {
    const char* name;
    int64_t stepMs;
    int64_t packets;  // since the last PCR; the rate so far is 4 ms a packet
    double expected;  // seconds added to file time
  };
  const Case cases[] = {
      {"a step of 90 ms, whatever the bytes", 90, 3, 0.090},
      {"a gap of 400 ms in a variable rate", 400, 30, 0.400},
      {"a second", 1000, 10, 1.000},
      {"over a second", 1001, 10, 0.040},
      {"a jump of an hour", 3600000, 10, 0.040},
      {"no step", 0, 10, 0.0},
      {"a step back", -500, 10, 0.040},
  };
  for (const Case& c : cases) {
    FileClock clock;
    feed(clock, {{0, 0}, {40, 10}});
    const std::vector<SettledStretch> settled = feed(clock, {{40 + c.stepMs, 10 + c.packets}});
    ASSERT_EQ(settled.size(), 1u) << c.name;
    EXPECT_NEAR(fileTimeAt(settled[0].line, (10 + c.packets) * 188) - 0.040, c.expected, 1e-9)
        << c.name;
    EXPECT_NEAR(clock.lastPcrSeconds - 0.040, c.expected, 1e-9) << c.name;
  }
}

TEST(FileClockTest, PcrWrapIsAStepForward) {
  FileClock clock;
  feed(clock, {{-20, 0}, {20, 10}});
  ASSERT_TRUE(clock.started);
  EXPECT_DOUBLE_EQ(clock.lastPcrSeconds, 0.040);
  EXPECT_EQ(nearestPcrDifference(-kPcrModulus + 5), 5);
  EXPECT_EQ(nearestPcrDifference(kPcrModulus / 2 + 1), -kPcrModulus / 2 + 1);
}

}  // namespace
