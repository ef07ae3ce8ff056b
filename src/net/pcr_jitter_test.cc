#include "net/pcr_jitter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PcrJitterTest, TrendGivesTheFrequencyOffsetAndTheRestTheJitter) {
  PcrJitter meter;
  // A PCR every 40 ms from a clock 50 ppm fast against ours, arriving
  // alternately 1 ms late; starting near the PCR's wrap.
  const int64_t start = (int64_t{1} << 33) * 300 - 27000000;
  for (int i = 0; i < 250; ++i) {
    const double sent = i * 0.040;
    const int64_t pcr = (start + static_cast<int64_t>(sent * 27e6 * (1 + 50e-6))) %
                        ((int64_t{1} << 33) * 300);
    pcrArrive(meter, sent + (i % 2 == 1 ? 0.001 : 0), pcr, false);
  }
  pcrFinishPeriod(meter);
  ASSERT_TRUE(meter.measured);
  // The alternation tilts a fit of 10 s a little (a late last point).
  EXPECT_NEAR(meter.frequencyOffsetPpm, 50, 2);
  EXPECT_NEAR(meter.overallJitterMs, 0.5, 0.01);
}

TEST(PcrJitterTest, AJumpOfThePcrStartsTheFitAgain) {
  struct Case {
    const char* name;
    int64_t jump;  // ticks added from the 50th PCR on
    bool indicator;
  };
  for (const Case& c : {Case{"a minute on", 27000000LL * 60, false},
                        Case{"a second back", -27000000, false},
                        Case{"marked", 27000, true}}) {
    PcrJitter meter;
    for (int i = 0; i < 100; ++i) {
      const int64_t pcr = static_cast<int64_t>(i * 0.04 * 27e6) + (i >= 50 ? c.jump : 0);
      EXPECT_EQ(pcrArrive(meter, i * 0.04, pcr + 27000000LL * 100, c.indicator && i == 50),
                i != 0 && i != 50)
          << c.name;
    }
    pcrFinishPeriod(meter);
    EXPECT_NEAR(meter.overallJitterMs, 0, 0.001) << c.name;
    EXPECT_NEAR(meter.frequencyOffsetPpm, 0, 0.1) << c.name;
  }
  // Too few points: nothing measured.
  PcrJitter meter;
  pcrArrive(meter, 5, 0, false);
  pcrFinishPeriod(meter);
  EXPECT_FALSE(meter.measured);
}

// A sender that sends in bursts: PCRs 40 ms apart arrive in bursts every
// 380 ms. The line goes on through every pause: the offset is the clock's
// (none here; what a fit of 10 s of sawtooth leaves, about a thousandth,
// where a fit started again at each pause read millions), and the jitter
// the bursts' spread.
TEST(PcrJitterTest, BurstsAreJitterNotDiscontinuities) {
  PcrJitter meter;
  for (int i = 0; i < 250; ++i) {
    const double sent = i * 0.040;
    const double burst = std::floor(sent / 0.380) * 0.380 + 0.380;  // all leave at its end
    EXPECT_EQ(pcrArrive(meter, burst + i * 1e-5, static_cast<int64_t>(sent * 27e6), false), i > 0);
  }
  pcrFinishPeriod(meter);
  ASSERT_TRUE(meter.measured);
  EXPECT_LT(std::fabs(meter.frequencyOffsetPpm), 2000) << meter.frequencyOffsetPpm;
  EXPECT_GT(meter.overallJitterMs, 150);
  EXPECT_LT(meter.overallJitterMs, 250);
}

}  // namespace
