/*
 * Runs passes at a steady period on a thread of its own, which the constructor starts and the
 * destructor ends and joins. svc() idles on m_wakeCond until the context runs, sets its scheduling
 * priority, then alternates runPass() with sleepUntil(). Deadlines advance by whole periods, so
 * one late wake does not shift those after it. Other threads change state and then notify through
 * m_wakeMutex and m_wakeCond; pending requests are applied between passes, on the same thread.
 */
#include <rtm/PeriodicExecutionContext.h>

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <rtm/RTObject.h>

#include "MonotonicClock.h"

namespace RTC {

namespace {

const int64_t kNsPerSec = 1000000000;
// The last stretch before a deadline is slept with clock_nanosleep, which
// wakes more punctually than a condition-variable wait; a request that
// arrives in it waits for the deadline.
const int64_t kFineSleepNs = 10000000;

void nanosleepUntil(int64_t deadline_ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(deadline_ns / kNsPerSec);
  ts.tv_nsec = static_cast<long>(deadline_ns % kNsPerSec);
  // The deadline is absolute, so a sleep cut short by a signal resumes without growing longer.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, 0) == EINTR) {
  }
}

}  // namespace

PeriodicExecutionContext::PeriodicExecutionContext()
    : rtclog("PeriodicExecutionContext"),
      m_requested(false),
      m_quit(false),
      m_priority(0),
      m_askedPriority(-1),
      m_thread(&PeriodicExecutionContext::svc, this) {}

PeriodicExecutionContext::~PeriodicExecutionContext() {
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_quit.store(true);
  }
  m_wakeCond.notify_all();
  m_thread.join();
}

ReturnCode_t PeriodicExecutionContext::bindComponent(RTObject_impl* rtc) {
  ReturnCode_t ret = ExecutionContextBase::bindComponent(rtc);
  if (ret != RTC::RTC_OK) {
    return ret;
  }
  std::string text = rtc->getProperties().getProperty("exec_cxt.periodic.priority");
  if (text.empty()) {
    return RTC::RTC_OK;
  }
  char* end = 0;
  long priority = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || priority < 0 ||
      priority > sched_get_priority_max(SCHED_FIFO)) {
    std::cerr << rtc->getInstanceName() << ": exec_cxt.periodic.priority " << text
              << " is not a priority from 0 to " << sched_get_priority_max(SCHED_FIFO)
              << "; the context keeps " << m_priority.load() << std::endl;
    return RTC::RTC_OK;
  }
  // Only stored here: svc() applies it at the start of a run, so a change made during a run takes
  // effect at the next one.
  m_priority.store(static_cast<int>(priority));
  return RTC::RTC_OK;
}

void PeriodicExecutionContext::applyPriority() {
  int wanted = m_priority.load();
  if (wanted == m_askedPriority) {
    return;
  }
  // Noted before the attempt, so a refused priority is not retried at each start. The initial -1
  // matches no accepted value, so the first run makes the call even for 0.
  m_askedPriority = wanted;
  sched_param param;
  std::memset(&param, 0, sizeof(param));
  param.sched_priority = wanted;
  int err = pthread_setschedparam(pthread_self(), wanted > 0 ? SCHED_FIFO : SCHED_OTHER, &param);
  if (err != 0) {
    RTC_DEBUG(("SCHED_FIFO priority %d refused (%s); the thread keeps ordinary scheduling", wanted,
               std::strerror(err)));
  }
}

// The empty critical section ensures that svc() is either still before its isRunning() test or
// already waiting, so the notify cannot fall between the two.
void PeriodicExecutionContext::onStarted() {
  { std::lock_guard<std::mutex> lock(m_wakeMutex); }
  m_wakeCond.notify_all();
}

void PeriodicExecutionContext::onRequest() {
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_requested = true;
  }
  m_wakeCond.notify_all();
}

// steady_clock is CLOCK_MONOTONIC, the clock of monotonicNs().
void PeriodicExecutionContext::sleepUntil(int64_t previous, int64_t& deadline, int64_t period) {
  std::unique_lock<std::mutex> lock(m_wakeMutex);
  for (;;) {
    if (m_quit.load() || !isRunning()) {
      return;
    }
    if (m_requested) {
      // Cleared before the unlock, so a request that arrives during applyRequests() sets it again
      // and gets its own turn.
      m_requested = false;
      lock.unlock();
      applyRequests();
      int64_t behind = monotonicNs() - deadline;
      if (behind > period) {
        // With a 10 ms period, a deadline of 100 and a time of 135, 30 is added: the pass due at
        // 130 runs 5 ms late and the earlier ones are skipped.
        deadline += (behind / period) * period;
      }
      lock.lock();
      continue;
    }
    int64_t now = monotonicNs();
    int64_t wanted = m_periodNs.load();
    if (wanted != period) {
      period = wanted;
      // A new period counts from the previous deadline. With previous 100 and the period cut to
      // 50, the deadline becomes 150 at time 120, but 400 at time 400, a pass at once.
      deadline = std::max(previous + period, now);
    }
    if (now >= deadline) {
      return;
    }
    if (deadline - now <= kFineSleepNs) {
      lock.unlock();
      nanosleepUntil(deadline);
      return;
    }
    m_wakeCond.wait_until(lock, std::chrono::steady_clock::time_point(
                                    std::chrono::nanoseconds(deadline - kFineSleepNs)));
  }
}

void PeriodicExecutionContext::svc() {
  std::unique_lock<std::mutex> lock(m_wakeMutex);
  while (!m_quit.load()) {
    if (!isRunning()) {
      m_wakeCond.wait(lock);
      continue;
    }
    lock.unlock();
    applyPriority();
    // Deadline k of this run is start + k periods; a pass runs at each.
    int64_t deadline = monotonicNs();
    int64_t previous_wake = -1;
    while (isRunning() && !m_quit.load()) {
      int64_t wake = monotonicNs();
      m_stats.recordWake(wake - deadline, previous_wake < 0 ? -1 : wake - previous_wake);
      previous_wake = wake;
      runPass();
      int64_t period = m_periodNs.load();
      int64_t previous = deadline;
      deadline += period;
      int64_t behind = monotonicNs() - deadline;
      // Lateness of up to one period is caught up by running the next pass straight away; beyond
      // that, whole periods are dropped and a single overrun is recorded.
      if (behind > period) {
        deadline += (behind / period) * period;
        m_stats.recordOverrun();
      }
      sleepUntil(previous, deadline, period);
    }
    lock.lock();
  }
}

}  // namespace RTC
