/*
 * Gathers timing figures of an execution context and appends them to a name-value list. recordPass
 * and recordWake feed running minimum, maximum and sum values as well as ring buffers of recent
 * samples, from which appendTo derives percentiles. Samples are kept in nanoseconds and reported
 * in microseconds. Reading takes no lock: the recorder stores a sample first and then raises a
 * counter with release order, which the reader loads with acquire order, so a counted sample has
 * been written.
 */
#include <rtm/ExecutionStats.h>

#include <algorithm>
#include <limits>
#include <vector>

#include <coil/stringutil.h>
#include <rtm/NVUtil.h>

namespace RTC {

namespace {

// The windows hold 32-bit values, so a sample is capped at 4294967295 ns, about 4.29 s, and a
// negative one becomes 0.
uint32_t clampNs(int64_t ns) {
  if (ns < 0) {
    return 0;
  }
  return ns > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                   : static_cast<uint32_t>(ns);
}

std::string microseconds(double ns) { return coil::sprintf("%.3f", ns / 1000.0); }

// The p-th percentile (0..100) of the first n entries of window.
double percentile(const std::atomic<uint32_t>* window, uint64_t n, double p) {
  if (n == 0) {
    return 0.0;
  }
  // Works on a copy, since nth_element reorders its input and the recorder may still be writing to
  // the window.
  std::vector<uint32_t> values(n);
  for (uint64_t i = 0; i < n; ++i) {
    values[i] = window[i].load(std::memory_order_relaxed);
  }
  // Rounds to the nearest rank: for n = 100, p = 50 gives 49.5 + 0.5 = 50, and p = 99 gives 98.01
  // + 0.5, cut to 98. Even p = 100 stays at n - 1.
  size_t rank = static_cast<size_t>(p / 100.0 * static_cast<double>(n - 1) + 0.5);
  // Puts only the wanted element in its sorted place, which costs less than a full sort.
  std::nth_element(values.begin(), values.begin() + rank, values.end());
  return values[rank];
}

void append(SDOPackage::NVList& nv, const char* name, const std::string& value) {
  CORBA::ULong n = nv.length();
  nv.length(n + 1);
  nv[n] = NVUtil::newNV(name, value);
}

}  // namespace

ExecutionStats::MinMaxSum::MinMaxSum() { clear(); }

void ExecutionStats::MinMaxSum::clear() {
  count.store(0, std::memory_order_release);
  // The extremes start out reversed, so the first value added replaces both.
  min.store(std::numeric_limits<int64_t>::max(), std::memory_order_relaxed);
  max.store(std::numeric_limits<int64_t>::min(), std::memory_order_relaxed);
  sum.store(0, std::memory_order_relaxed);
}

// Only the context's thread writes, so plain loads and stores suffice.
void ExecutionStats::MinMaxSum::add(int64_t v) {
  if (v < min.load(std::memory_order_relaxed)) {
    min.store(v, std::memory_order_relaxed);
  }
  if (v > max.load(std::memory_order_relaxed)) {
    max.store(v, std::memory_order_relaxed);
  }
  sum.store(sum.load(std::memory_order_relaxed) + v, std::memory_order_relaxed);
  count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

ExecutionStats::ExecutionStats()
    : m_cycles(0), m_passes(0), m_overruns(0), m_failures(0), m_wakes(0) {
  for (int i = 0; i < kWindow; ++i) {
    m_execWindow[i].store(0, std::memory_order_relaxed);
    m_latenessWindow[i].store(0, std::memory_order_relaxed);
  }
}

void ExecutionStats::recordPass(int64_t exec_ns) {
  uint64_t n = m_passes.load(std::memory_order_relaxed);
  // The slot is the pass number modulo kWindow, so a full window loses its oldest sample. m_exec
  // below takes the time without the 32-bit cap.
  m_execWindow[n % kWindow].store(clampNs(exec_ns), std::memory_order_relaxed);
  m_exec.add(exec_ns);
  m_passes.store(n + 1, std::memory_order_release);
  // Unlike m_passes, this total survives restart.
  m_cycles.store(m_cycles.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void ExecutionStats::recordWake(int64_t lateness_ns, int64_t cycle_ns) {
  uint64_t n = m_wakes.load(std::memory_order_relaxed);
  m_latenessWindow[n % kWindow].store(clampNs(lateness_ns), std::memory_order_relaxed);
  m_lateness.add(lateness_ns);
  // A negative cycle_ns means there is no cycle time to count; the lateness is recorded all the
  // same.
  if (cycle_ns >= 0) {
    m_cycle.add(cycle_ns);
  }
  m_wakes.store(n + 1, std::memory_order_release);
}

void ExecutionStats::recordOverrun() {
  m_overruns.store(m_overruns.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void ExecutionStats::recordFailure() {
  m_failures.store(m_failures.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Begins a new measuring period, while m_cycles and m_failures count on across it. The window
// slots need no wiping: with the counters back at zero, appendTo reads only slots filled since
// then.
void ExecutionStats::restart() {
  m_passes.store(0, std::memory_order_release);
  m_wakes.store(0, std::memory_order_release);
  m_overruns.store(0, std::memory_order_relaxed);
  m_exec.clear();
  m_cycle.clear();
  m_lateness.clear();
}

// Recording may go on meanwhile, so the figures of one report can stem from slightly different
// moments.
void ExecutionStats::appendTo(SDOPackage::NVList& nv, bool periodic, double period_us) const {
  auto figures = [&](const char* prefix, const MinMaxSum& f) {
    uint64_t count = f.count.load(std::memory_order_acquire);
    std::string key(prefix);
    double mean = count > 0 ? static_cast<double>(f.sum.load()) / static_cast<double>(count) : 0.0;
    // Without samples, min and max still hold their starting extremes, so 0 is reported in their
    // place.
    append(nv, (key + ".min").c_str(), microseconds(count > 0 ? f.min.load() : 0));
    append(nv, (key + ".mean").c_str(), microseconds(mean));
    append(nv, (key + ".max").c_str(), microseconds(count > 0 ? f.max.load() : 0));
  };
  uint64_t cycles = m_cycles.load(std::memory_order_acquire);
  // A window that is not yet full counts only the slots written, so unused zeros do not pull the
  // percentiles down.
  uint64_t window = std::min<uint64_t>(m_passes.load(std::memory_order_acquire), kWindow);
  append(nv, "stats.cycles", coil::otos(cycles));
  append(nv, "stats.failures", coil::otos(m_failures.load(std::memory_order_relaxed)));
  figures("stats.exec_time_us", m_exec);
  append(nv, "stats.exec_time_us.p50", microseconds(percentile(m_execWindow, window, 50)));
  append(nv, "stats.exec_time_us.p99", microseconds(percentile(m_execWindow, window, 99)));
  append(nv, "stats.window", coil::otos(window));
  // Overruns, period, cycle time and lateness are reported for a periodic context only.
  if (!periodic) {
    return;
  }
  uint64_t wakes = std::min<uint64_t>(m_wakes.load(std::memory_order_acquire), kWindow);
  append(nv, "stats.overruns", coil::otos(m_overruns.load()));
  append(nv, "stats.period_us", coil::sprintf("%.3f", period_us));
  figures("stats.cycle_time_us", m_cycle);
  // Written out instead of using figures, because lateness is reported without a minimum.
  uint64_t late_count = m_lateness.count.load(std::memory_order_acquire);
  double late_mean =
      late_count > 0 ? static_cast<double>(m_lateness.sum.load()) / static_cast<double>(late_count)
                     : 0.0;
  append(nv, "stats.lateness_us.mean", microseconds(late_mean));
  append(nv, "stats.lateness_us.p50", microseconds(percentile(m_latenessWindow, wakes, 50)));
  append(nv, "stats.lateness_us.p99", microseconds(percentile(m_latenessWindow, wakes, 99)));
  append(nv, "stats.lateness_us.max", microseconds(late_count > 0 ? m_lateness.max.load() : 0));
}

}  // namespace RTC
