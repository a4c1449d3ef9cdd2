// Timing figures of an execution context. The context's thread records each
// pass without locks or allocation (single writer, relaxed atomics); any
// other thread may read them at the same time and gets figures that are at
// most one pass apart. restart() begins the figures of a new run (the
// context calls it at the first pass after a participant became ACTIVE):
// all of them but stats.cycles and stats.failures then cover the passes
// from there on, and the percentiles the last kWindow of those.
//
// appendTo() adds them to a name/value list as string values in
// microseconds, under these keys (the periodic context fills all of them,
// the triggered contexts only the first group):
//   stats.cycles                 passes run since the context was made
//   stats.failures               callbacks that failed since then (onActivated,
//                                onExecute or onStateUpdate answered other
//                                than RTC_OK: the failures that lead to
//                                ERROR), counted in the pass where they fail,
//                                before the state shows them
//   stats.exec_time_us.min|mean|max|p50|p99   duration of one pass
//   stats.window                 passes the percentiles are taken over
//   stats.overruns               times the thread fell more than one period
//                                behind and skipped the missed deadlines,
//                                since the restart
//   stats.period_us              the configured period
//   stats.cycle_time_us.min|mean|max          time from one wake-up to the next
//   stats.lateness_us.mean|p50|p99|max        wake-up time minus its deadline
#ifndef RTM_EXECUTIONSTATS_H
#define RTM_EXECUTIONSTATS_H

#include <stdint.h>

#include <atomic>

#include <rtm/RTC.h>

namespace RTC {

class ExecutionStats {
 public:
  static const int kWindow = 10000;

  ExecutionStats();
  // One pass of exec_ns nanoseconds.
  void recordPass(int64_t exec_ns);
  // The wake-up of a periodic pass: lateness_ns after its deadline, cycle_ns
  // after the previous wake-up (negative for the first pass of a run).
  void recordWake(int64_t lateness_ns, int64_t cycle_ns);
  void recordOverrun();
  // A participant's callback failed in the pass being run.
  void recordFailure();
  // Forgets every figure but the cycle and failure counts; the context's
  // thread calls it, as it calls the record functions.
  void restart();

  // periodic: also the wake-up figures and period_us.
  void appendTo(SDOPackage::NVList& nv, bool periodic, double period_us) const;

 private:
  ExecutionStats(const ExecutionStats&);
  ExecutionStats& operator=(const ExecutionStats&);

  struct MinMaxSum {
    std::atomic<int64_t> min;
    std::atomic<int64_t> max;
    std::atomic<int64_t> sum;
    std::atomic<uint64_t> count;
    MinMaxSum();
    void add(int64_t v);
    void clear();
  };

  std::atomic<uint64_t> m_cycles;
  // Passes since the restart: the exec figures' count and window position.
  std::atomic<uint64_t> m_passes;
  std::atomic<uint64_t> m_overruns;
  std::atomic<uint64_t> m_failures;
  std::atomic<uint64_t> m_wakes;
  MinMaxSum m_exec;
  MinMaxSum m_cycle;
  MinMaxSum m_lateness;
  std::atomic<uint32_t> m_execWindow[kWindow];
  std::atomic<uint32_t> m_latenessWindow[kWindow];
};

}  // namespace RTC

#endif
