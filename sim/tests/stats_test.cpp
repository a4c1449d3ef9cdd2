/*
 * Checks how recorded durations turn into percentiles, extremes and a mean, with percentiles
 * rounded up to the microsecond but capped at the largest duration.
 */
#include <gtest/gtest.h>

#include "plant/LatencyStats.h"

namespace {

TEST(LatencyStats, PercentilesToTheMicrosecond) {
  plant::LatencyStats s;
  EXPECT_EQ(s.percentile(0.5), 0.0);
  for (int us = 100; us >= 1; --us) s.add(us * 1e-6 - 0.5e-6);
  struct Case {
    double p;
    double expected;
  };
  // The 50th of the values 0.5 to 99.5 µs is 49.5, reported as 50; the top one would round to 100
  // but stays at 99.5.
  const Case cases[] = {{0.0, 1e-6}, {0.5, 50e-6}, {0.99, 99e-6}, {1.0, 99.5e-6}};
  for (const Case& c : cases) {
    SCOPED_TRACE("p=" + std::to_string(c.p));
    EXPECT_NEAR(s.percentile(c.p), c.expected, 1e-12);
  }
  EXPECT_EQ(s.count(), 100u);
  EXPECT_NEAR(s.min(), 0.5e-6, 1e-15);
  EXPECT_NEAR(s.max(), 99.5e-6, 1e-15);
  EXPECT_NEAR(s.mean(), 50e-6, 1e-12);
}

TEST(LatencyStats, LongDurationsCountTowardsTheTopPercentiles) {
  plant::LatencyStats s;
  for (int k = 0; k < 98; ++k) s.add(9.5e-6);
  s.add(0.25);
  s.add(-1.0);  // a clock step backwards counts as zero
  EXPECT_NEAR(s.percentile(0.5), 10e-6, 1e-12);
  EXPECT_EQ(s.percentile(1.0), 0.25);
  EXPECT_EQ(s.min(), 0.0);
}

}  // namespace
