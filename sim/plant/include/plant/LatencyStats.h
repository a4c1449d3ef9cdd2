// LatencyStats collects durations (cycle times, round trips) without
// allocating after construction: a histogram of 1-microsecond bins up to
// 100 ms, plus an overflow count, and the exact minimum, maximum and mean.
// Percentiles are read as the upper edge of the bin that holds the rank, so
// they are exact to the microsecond below 100 ms; beyond that they report
// the maximum.
#ifndef PLANT_LATENCYSTATS_H
#define PLANT_LATENCYSTATS_H

#include <cstdint>
#include <vector>

namespace plant {

class LatencyStats {
 public:
  LatencyStats();

  void add(double seconds);

  std::uint64_t count() const { return count_; }
  double min() const { return count_ ? min_ : 0.0; }
  double max() const { return count_ ? max_ : 0.0; }
  double mean() const { return count_ ? sum_ / static_cast<double>(count_) : 0.0; }
  // p in [0, 1]; 0 when nothing was added.
  double percentile(double p) const;

 private:
  std::vector<std::uint32_t> bins_;
  std::uint64_t overflow_ = 0;
  std::uint64_t count_ = 0;
  double min_ = 0.0;
  double max_ = 0.0;
  double sum_ = 0.0;
};

}  // namespace plant

#endif
