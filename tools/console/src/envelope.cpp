/*
 * Reduces a time-ordered run of samples to rows of minimum and maximum, one per time column, and
 * hands them out in pieces. add() widens the open row while samples stay in its column; a sample
 * of another column moves that row to done_ and opens the next. take() returns the closed rows
 * plus the open one, so a row can go out before it is complete, and openSent_ and firstReplaces_
 * carry that fact over to the next call.
 */
#include "envelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace console {

namespace {
constexpr std::size_t kPeriodsKept = 64;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

Envelope::Envelope(std::vector<int> entries, double columnSeconds)
    : entries_(std::move(entries)), columnSeconds_(columnSeconds) {}

// Median of the recent steps, found by partial sorting of a copy so that periods_ keeps its
// arrival order. Below 8 steps it returns 0, which turns the gap test in add() off.
double Envelope::usualPeriod() const {
  if (periods_.size() < 8) return 0;
  std::vector<double> sorted(periods_.begin(), periods_.end());
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  return sorted[sorted.size() / 2];
}

void Envelope::closeRow() {
  if (!haveOpen_) return;
  // The receiver already holds an earlier state of this row, and with done_ empty it will be the
  // first row of the next take(). Example: column 7 went out, then samples for 7 and 8 arrive; the
  // next take() returns 7 and 8, and 7 must overwrite.
  if (done_.empty() && openSent_) firstReplaces_ = true;
  done_.insert(done_.end(), open_.begin(), open_.end());
  haveOpen_ = false;
  openSent_ = false;
}

void Envelope::startRow(double t, long column, const std::vector<double>& values) {
  open_.assign(width(), kNaN);
  open_[0] = t;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    const int index = entries_[e];
    const double v = index >= 0 && static_cast<std::size_t>(index) < values.size()
                         ? values[static_cast<std::size_t>(index)]
                         : kNaN;
    open_[1 + 2 * e] = v;
    open_[2 + 2 * e] = v;
  }
  openColumn_ = column;
  haveOpen_ = true;
  openSent_ = false;
}

void Envelope::add(double t, const std::vector<double>& values) {
  dirty_ = true;
  if (haveLast_) {
    const double step = t - lastT_;
    const double usual = usualPeriod();
    // With a usual period of 0.01 s, a step of 0.02 s exceeds 0.019 and a NaN row goes in at
    // lastT_ + 0.01. Closing the row first keeps time order, and the sample after the gap opens a
    // new row even in the same column.
    if (usual > 0 && step > kGapFactor * usual) {
      closeRow();
      std::vector<double> gap(width(), kNaN);
      gap[0] = lastT_ + usual;
      done_.insert(done_.end(), gap.begin(), gap.end());
    }
    if (step > 0) {
      periods_.push_back(step);
      if (periods_.size() > kPeriodsKept) periods_.pop_front();
    }
  }
  lastT_ = t;
  haveLast_ = true;

  const long column = static_cast<long>(std::floor(t / columnSeconds_));
  if (haveOpen_ && column == openColumn_) {
    for (std::size_t e = 0; e < entries_.size(); ++e) {
      const int index = entries_[e];
      if (index < 0 || static_cast<std::size_t>(index) >= values.size()) continue;
      const double v = values[static_cast<std::size_t>(index)];
      double& lo = open_[1 + 2 * e];
      double& hi = open_[2 + 2 * e];
      // A NaN already in the row gives way to the new value; a NaN sample leaves a number
      // standing, because comparisons with NaN are false and min and max then return their first
      // argument.
      lo = std::isnan(lo) ? v : std::min(lo, v);
      hi = std::isnan(hi) ? v : std::max(hi, v);
    }
    return;
  }
  closeRow();
  startRow(t, column, values);
}

std::vector<double> Envelope::take(bool& replacesLast) {
  std::vector<double> rows;
  replacesLast = false;
  if (!dirty_) return rows;
  dirty_ = false;
  rows.swap(done_);
  replacesLast = firstReplaces_;
  firstReplaces_ = false;
  if (haveOpen_) {
    if (rows.empty() && openSent_) replacesLast = true;
    rows.insert(rows.end(), open_.begin(), open_.end());
    openSent_ = true;
  }
  return rows;
}

}  // namespace console
