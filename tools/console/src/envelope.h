// The rows a plot sends to the page: the samples of a window reduced to at
// most one row per pixel column. A row is a time stamp (the first sample's
// own, in seconds) and, per plotted entry, the minimum and maximum of the
// samples that fall into the column, so that a one-sample spike stays
// visible however many samples share its pixel; a column with one sample
// has min = max = that sample. Columns are fixed slices of the time axis
// (floor(t / column width)), so rows made in successive frames line up. The
// last row may still grow: take() hands it out each time and says whether
// the first row it returns replaces the page's last one. Where the time
// between two samples exceeds kGapFactor times the usual sample period (the
// median of the recent ones), a row of NaNs marks the gap. Not thread-safe:
// one Envelope belongs to one plot, used by one thread.
#ifndef CONSOLE_ENVELOPE_H
#define CONSOLE_ENVELOPE_H

#include <cstddef>
#include <deque>
#include <vector>

namespace console {

class Envelope {
 public:
  static constexpr double kGapFactor = 1.9;

  // entries: the indices of the sample values plotted; columnSeconds > 0.
  Envelope(std::vector<int> entries, double columnSeconds);

  // A sample in time order; entries past the sample's end read as NaN.
  void add(double t, const std::vector<double>& values);

  // The rows since the last take(), each 1 + 2 * entries doubles (t, then
  // min and max of each entry); replacesLast is true when the first of them
  // is the column the previous take() ended with.
  std::vector<double> take(bool& replacesLast);

  std::size_t width() const { return 1 + 2 * entries_.size(); }

 private:
  void startRow(double t, long column, const std::vector<double>& values);
  void closeRow();
  double usualPeriod() const;

  std::vector<int> entries_;
  double columnSeconds_;
  std::vector<double> done_;  // rows closed since the last take()
  std::vector<double> open_;  // the column being filled
  long openColumn_ = 0;
  bool haveOpen_ = false;
  bool openSent_ = false;  // the open row went out in the last take()
  bool firstReplaces_ = false;
  bool dirty_ = false;  // samples came since the last take()
  double lastT_ = 0;
  bool haveLast_ = false;
  std::deque<double> periods_;
};

}  // namespace console

#endif
