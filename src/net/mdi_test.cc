#include "net/mdi.h"

#include <gtest/gtest.h>

namespace {

// Datagrams of 1316 bytes (7 packets) into a stream of 1 Mbit/s: one every
// 10.528 ms when sent evenly.
constexpr double kRate = 1e6;
constexpr double kEvery = 1316 * 8 / kRate;

TEST(MdiTest, EvenArrivalsSpreadTheBufferByOneDatagram) {
  MdiMeter meter;
  for (int i = 0; i < 300; ++i) mdiArrive(meter, i * kEvery, 1316, kRate, 0);
  EXPECT_NEAR(meter.delayFactorMs, 10.528, 0.01);
  EXPECT_EQ(meter.lossRate, 0);
}

TEST(MdiTest, BurstsWidenTheDelayFactorAndLossesCount) {
  MdiMeter meter;
  // Two datagrams at once every other slot: the buffer spreads by two.
  int64_t missing = 0;
  for (int i = 0; i < 300; i += 2) {
    mdiArrive(meter, i * kEvery, 1316, kRate, missing);
    mdiArrive(meter, i * kEvery, 1316, kRate, missing);
    missing += 1;  // a packet lost every 21 ms: about 47 a second
  }
  EXPECT_NEAR(meter.delayFactorMs, 21.056, 0.01);
  EXPECT_NEAR(meter.lossRate, 1 / (2 * kEvery), 1);
  EXPECT_NEAR(meter.worstDelayFactorMs, 21.056, 0.01);
  mdiStartPeriod(meter);
  EXPECT_EQ(meter.worstDelayFactorMs, -1);  // none measured yet in the new period
}

// Without a rate to drain at, the Delay Factor is not measured (-1), never 0.
TEST(MdiTest, NoRateNoDelayFactor) {
  MdiMeter meter;
  for (int i = 0; i < 300; ++i) mdiArrive(meter, i * kEvery, 1316, 0, 0);
  EXPECT_EQ(meter.delayFactorMs, -1);
  EXPECT_EQ(meter.worstDelayFactorMs, -1);
}

// Intervals lie on the grid of whole seconds however the sender pauses:
// bursts every 380 ms close one interval a second, and a period's end
// closes the intervals that ended by then, with no Delay Factor for one
// nothing arrived in but its losses counted.
TEST(MdiTest, IntervalsLieOnAGridOfWholeSeconds) {
  MdiMeter meter;
  int closed = 0;
  double lastEnd = 0;
  for (int burst = 0; burst < 30; ++burst) {
    for (int i = 0; i < 36; ++i) mdiArrive(meter, 0.25 + burst * 0.38, 1316, kRate, 0);
    if (meter.intervalEnd != lastEnd) {
      lastEnd = meter.intervalEnd;
      ++closed;
    }
  }
  EXPECT_EQ(closed, 12);  // from 0.25 s to 11.27 s: the first and eleven more
  EXPECT_EQ(meter.intervalEnd, 12);
  // 36 datagrams at once (379 ms of the stream), 380 ms of drain between:
  // the buffer spreads by a burst's drain.
  EXPECT_NEAR(meter.delayFactorMs, 381, 2);
  // Silence, then a period's end at 14 s: the intervals to 12, 13 and 14
  // close; only the first had arrivals; the five losses counted by 14 s
  // (a gap a later datagram would show) fall in the first of them.
  mdiStartPeriod(meter);
  mdiCloseIntervals(meter, 14, 5);
  EXPECT_EQ(meter.intervalEnd, 15);
  EXPECT_NEAR(meter.worstDelayFactorMs, 381, 2);
  EXPECT_EQ(meter.delayFactorMs, -1);
  EXPECT_EQ(meter.worstLossRate, 5);
  EXPECT_EQ(meter.lossRate, 0);
}

// Losses a datagram shows count in the interval it arrived in.
TEST(MdiTest, LossesCountInTheIntervalOfTheirDatagram) {
  MdiMeter meter;
  mdiArrive(meter, 0.5, 1316, kRate, 0);
  mdiArrive(meter, 0.9, 1316, kRate, 0);
  mdiArrive(meter, 1.2, 1316, kRate, 7);  // seven packets missing before it
  EXPECT_EQ(meter.lossRate, 0);           // the interval to 1 s lost none
  mdiArrive(meter, 2.1, 1316, kRate, 7);
  EXPECT_EQ(meter.lossRate, 7);
}

}  // namespace
