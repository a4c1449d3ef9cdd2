// PeriodicExecutionContext runs a pass at the set rate on its own thread.
// The thread sleeps to absolute deadlines on the monotonic clock, deadline
// k being start + k periods, so the rate does not drift with the work done
// in a pass: a condition-variable wait until 10 ms before the deadline, then
// clock_nanosleep with TIMER_ABSTIME, which wakes more punctually. When a
// pass ends more than one period after its deadline, the missed deadlines
// are skipped (the phase is kept) and an overrun is counted.
//
// A request wakes the thread from its wait at once (within the last 10 ms
// before a deadline, it is seen at that deadline), however long the period: a
// life-cycle request (activate, deactivate, reset) is carried out there and
// then, between passes, and the thread sleeps on to the same deadline
// (skipping, without counting an overrun, the deadlines the request's
// callbacks took more than a period past); a new rate moves the next
// deadline to the previous pass's deadline plus the new period, or to now
// when that has passed; a stop ends the sleep. Threads that make a request
// hold m_wakeMutex only to set m_requested; the context's thread holds it
// only while it sleeps or tests the flag, never during a pass. Each wake-up records its
// lateness and the time since the previous one; see ExecutionStats.h for
// the figures get_profile() reports. Selected by exec_cxt.periodic.type
// "PeriodicExecutionContext" (the default); the rate comes from
// exec_cxt.periodic.rate.
//
// The thread asks for real-time scheduling so that other threads of the
// process (a publisher sending a large sample, say) do not delay its
// wake-ups: SCHED_FIFO at the priority exec_cxt.periodic.priority of the
// owner's properties (1 to 99; the manager's default is 50), or ordinary
// scheduling for 0. The owner's value is read when the component is bound
// and the thread applies it to itself when a run starts. When the system
// refuses (no root and no RLIMIT_RTPRIO), the thread keeps ordinary
// scheduling and says so once at the logger's DEBUG level. A context bound
// to no component, or to one without the key, uses ordinary scheduling.
#ifndef RTM_PERIODICEXECUTIONCONTEXT_H
#define RTM_PERIODICEXECUTIONCONTEXT_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <rtm/ExecutionContextBase.h>
#include <rtm/SystemLogger.h>

namespace RTC {

class PeriodicExecutionContext : public ExecutionContextBase {
 public:
  PeriodicExecutionContext();
  virtual ~PeriodicExecutionContext();

  // Also takes exec_cxt.periodic.priority from rtc's properties; a value
  // that is not a whole number from 0 to 99 is reported on stderr and the
  // context keeps its priority.
  virtual ReturnCode_t bindComponent(RTObject_impl* rtc);

 protected:
  virtual void onStarted();
  virtual bool isPeriodic() const { return true; }

 private:
  virtual void onRequest();
  void svc();
  // Sleeps until deadline (monotonic ns) or a stop, carrying out the
  // requests that arrive meanwhile. previous is the deadline of the pass
  // just run and period the one that deadline was computed with; a rate
  // change moves deadline.
  void sleepUntil(int64_t previous, int64_t& deadline, int64_t period);
  // Called on the context's thread: sets its scheduling to m_priority if
  // that was not asked for yet.
  void applyPriority();

  Logger rtclog;
  std::mutex m_wakeMutex;
  std::condition_variable m_wakeCond;
  // A request arrived since the thread last looked; under m_wakeMutex.
  bool m_requested;
  std::atomic<bool> m_quit;
  std::atomic<int> m_priority;
  // The priority the thread last asked for (-1: none yet); thread only.
  int m_askedPriority;
  std::thread m_thread;
};

}  // namespace RTC

#endif
