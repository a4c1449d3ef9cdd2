/*
 * Collects durations in a fixed histogram of 1 us bins up to 0.1 s, so add() needs no allocation
 * and percentile() is exact to one bin.
 */
#include "plant/LatencyStats.h"

#include <algorithm>
#include <cmath>

namespace plant {

namespace {

constexpr double kBinSeconds = 1e-6;
constexpr std::size_t kBins = 100000;

}  // namespace

LatencyStats::LatencyStats() : bins_(kBins, 0) {}

void LatencyStats::add(double seconds) {
  // The negated test turns NaN into 0 as well as negative values.
  if (!(seconds >= 0.0)) seconds = 0.0;
  if (count_ == 0) {
    min_ = max_ = seconds;
  } else {
    min_ = std::min(min_, seconds);
    max_ = std::max(max_, seconds);
  }
  ++count_;
  sum_ += seconds;
  const double bin = std::floor(seconds / kBinSeconds);
  if (bin < static_cast<double>(kBins)) {
    ++bins_[static_cast<std::size_t>(bin)];
  } else {
    ++overflow_;
  }
}

double LatencyStats::percentile(double p) const {
  if (count_ == 0) return 0.0;
  p = std::clamp(p, 0.0, 1.0);
  const auto rank = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(std::ceil(p * static_cast<double>(count_))));
  std::uint64_t seen = 0;
  for (std::size_t b = 0; b < kBins; ++b) {
    seen += bins_[b];
    // Reports the bin's upper edge, capped: a lone sample of 2.5 us gives 2.5, not 3.
    if (seen >= rank) return std::min(max_, static_cast<double>(b + 1) * kBinSeconds);
  }
  return max_;
}

}  // namespace plant
