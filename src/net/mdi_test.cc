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

}  // namespace
