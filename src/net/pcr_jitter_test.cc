#include "net/pcr_jitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int64_t kPcrModulus = (int64_t{1} << 33) * 300;

// A PCR every 40 ms from a clock 50 ppm fast against ours, arriving
// alternately 1 ms late, ten days into a run and near the PCR's wrap;
// periods of 10 s, a window of two.
TEST(PcrJitterTest, TheWindowsTrendGivesTheOffsetAndTheRestTheJitter) {
  PcrJitter meter;
  const double day = 86400;
  const int64_t start = kPcrModulus - 27000000;
  auto send = [&](int i) {
    const double sent = i * 0.040;
    const int64_t pcr = (start + static_cast<int64_t>(sent * 27e6 * (1 + 50e-6))) % kPcrModulus;
    pcrArrive(meter, 10 * day + sent + (i % 2 == 1 ? 0.001 : 0), pcr, false);
  };
  for (int period = 0; period < 4; ++period) {
    for (int i = period * 250; i < (period + 1) * 250; ++i) send(i);
    pcrFinishPeriod(meter, 2, 10);
    ASSERT_TRUE(meter.measured);
    EXPECT_NEAR(meter.overallJitterMs, 0.5, 0.01) << period;
    // Said once the line lasted a whole window of whole periods.
    EXPECT_EQ(meter.offsetMeasured, period >= 2) << period;
    // (The alternation tilts the fit a little: a late last point.)
    if (meter.offsetMeasured) {
      EXPECT_NEAR(meter.frequencyOffsetPpm, 50, 0.5) << period;
    }
    EXPECT_FALSE(meter.driftMeasured);
  }
  // The PCRs stop 2 s into the fifth period: a window of the fifth and
  // sixth spans 2 s, too little to say an offset.
  for (int i = 1000; i < 1050; ++i) send(i);
  pcrFinishPeriod(meter, 2, 10);
  EXPECT_TRUE(meter.offsetMeasured);
  pcrFinishPeriod(meter, 2, 10);
  EXPECT_FALSE(meter.measured);
  EXPECT_FALSE(meter.offsetMeasured);
  EXPECT_NEAR(meter.worstJitterMs, 0.5, 0.01);
  EXPECT_EQ(meter.offsetsMeasured, 3);
  EXPECT_NEAR(meter.lowestOffsetPpm, 50, 1);
  EXPECT_NEAR(meter.highestOffsetPpm, 50, 1);
  // The fifth period's fit, on fewer late points, tilts a little.
  EXPECT_LT(std::fabs(meter.worstDriftPpmPerHour), 200);
}

// A clock whose offset grows by 1 ppm a second (3,600 ppm an hour): the
// drift is said once the line lasted two windows.
TEST(PcrJitterTest, TheOffsetsMoveOverAWindowIsTheDrift) {
  PcrJitter meter;
  for (int period = 0; period < 6; ++period) {
    for (int i = period * 250; i < (period + 1) * 250; ++i) {
      const double t = i * 0.040;
      pcrArrive(meter, t, static_cast<int64_t>((t + 0.5e-6 * t * t) * 27e6), false);
    }
    pcrFinishPeriod(meter, 2, 10);
    EXPECT_EQ(meter.driftMeasured, period >= 4) << period;
    if (meter.driftMeasured) {
      EXPECT_NEAR(meter.driftPpmPerHour, 3600, 1) << period;
    }
  }
  EXPECT_TRUE(meter.anyDrift);
  EXPECT_NEAR(meter.worstDriftPpmPerHour, 3600, 1);
  // The offset is the mean over the window: at 60 s, that of 40 s to 60 s.
  EXPECT_NEAR(meter.frequencyOffsetPpm, 50, 0.1);
}

TEST(PcrJitterTest, AJumpOfThePcrStartsTheLineAgain) {
  struct Case {
    const char* name;
    int64_t jump;  // ticks added from the 50th PCR on (2 s, a period's start)
    bool indicator;
  };
  for (const Case& c : {Case{"a minute on", 27000000LL * 60, false},
                        Case{"a second back", -27000000, false},
                        Case{"marked", 27000, true}}) {
    PcrJitter meter;
    for (int i = 0; i < 200; ++i) {
      const int64_t pcr = static_cast<int64_t>(i * 0.04 * 27e6) + (i >= 50 ? c.jump : 0);
      EXPECT_EQ(pcrArrive(meter, i * 0.04, pcr + 27000000LL * 100, c.indicator && i == 50),
                i != 0 && i != 50)
          << c.name;
      if (i % 25 == 24) {
        pcrFinishPeriod(meter, 1, 1);
        EXPECT_NEAR(meter.overallJitterMs, 0, 0.001) << c.name << i;
        // A line's first period is only part of one: the offset waits a period.
        EXPECT_EQ(meter.offsetMeasured, i != 24 && i != 74) << c.name << i;
        if (meter.offsetMeasured) {
      EXPECT_NEAR(meter.frequencyOffsetPpm, 0, 0.1) << c.name << i;
    }
      }
    }
  }
  // Too few points: nothing measured.
  PcrJitter meter;
  pcrArrive(meter, 5, 0, false);
  pcrFinishPeriod(meter, 1, 1);
  EXPECT_FALSE(meter.measured);
  EXPECT_FALSE(meter.offsetMeasured);
}

// A sender that sends in bursts: PCRs 40 ms apart arrive in bursts every
// 380 ms, periods of a second, a window of ten. The line goes on through
// every pause: the offset is that of a least-squares fit of the window's
// points (where a fit started again at each pause read millions of ppm),
// and the jitter the bursts' spread.
TEST(PcrJitterTest, BurstsAreJitterNotDiscontinuities) {
  PcrJitter meter;
  std::vector<double> arrivals;
  std::vector<double> pcrs;
  for (int i = 0; i < 750; ++i) {
    const double sent = i * 0.040;
    const double burst = std::floor(sent / 0.380) * 0.380 + 0.380;  // all leave at its end
    const double arrival = burst + i * 1e-5;
    EXPECT_EQ(pcrArrive(meter, arrival, static_cast<int64_t>(sent * 27e6), false), i > 0);
    arrivals.push_back(arrival);
    pcrs.push_back(static_cast<double>(static_cast<int64_t>(sent * 27e6)) / 27e6);
    if (i % 25 == 24) pcrFinishPeriod(meter, 10, 1);
  }
  // The fit of the last ten periods' points, done here the plain way.
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 500; i < arrivals.size(); ++i) {
    n += 1;
    sx += arrivals[i];
    sy += pcrs[i];
  }
  for (size_t i = 500; i < arrivals.size(); ++i) {
    sxx += (arrivals[i] - sx / n) * (arrivals[i] - sx / n);
    sxy += (arrivals[i] - sx / n) * (pcrs[i] - sy / n);
  }
  ASSERT_TRUE(meter.offsetMeasured);
  EXPECT_NEAR(meter.frequencyOffsetPpm, (sxy / sxx - 1) * 1e6, 0.01);
  // What ten seconds of sawtooth leave: thousands, not millions.
  EXPECT_LT(std::fabs(meter.frequencyOffsetPpm), 5000) << meter.frequencyOffsetPpm;
  EXPECT_GT(meter.overallJitterMs, 150);
  EXPECT_LT(meter.overallJitterMs, 250);
}

}  // namespace
