// PeriodicExecutionContext runs a pass at the set rate on its own thread.
// The thread sleeps to absolute deadlines on the monotonic clock
// (clock_nanosleep with TIMER_ABSTIME), deadline k being start + k periods,
// so the rate does not drift with the work done in a pass. When a pass ends
// more than one period after its deadline, the missed deadlines are skipped
// (the phase is kept) and an overrun is counted. Each wake-up records its
// lateness and the time since the previous one; see ExecutionStats.h for
// the figures get_profile() reports. Selected by exec_cxt.periodic.type
// "PeriodicExecutionContext" (the default); the rate comes from
// exec_cxt.periodic.rate.
#ifndef RTM_PERIODICEXECUTIONCONTEXT_H
#define RTM_PERIODICEXECUTIONCONTEXT_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <rtm/ExecutionContextBase.h>

namespace RTC {

class PeriodicExecutionContext : public ExecutionContextBase {
 public:
  PeriodicExecutionContext();
  virtual ~PeriodicExecutionContext();

 protected:
  virtual void onStarted();
  virtual bool isPeriodic() const { return true; }

 private:
  void svc();
  // Sleeps until the monotonic time deadline_ns, waking every 100 ms to
  // notice a stop.
  void sleepUntil(int64_t deadline_ns);

  std::mutex m_wakeMutex;
  std::condition_variable m_wakeCond;
  std::atomic<bool> m_quit;
  std::thread m_thread;
};

}  // namespace RTC

#endif
