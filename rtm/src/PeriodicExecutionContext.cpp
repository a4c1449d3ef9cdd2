#include <rtm/PeriodicExecutionContext.h>

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <rtm/RTObject.h>

#include "MonotonicClock.h"

namespace RTC {

namespace {

const int64_t kNsPerSec = 1000000000;
// How long the thread sleeps at most before it looks at the stop flags.
const int64_t kMaxSleepNs = 100000000;

}  // namespace

PeriodicExecutionContext::PeriodicExecutionContext()
    : rtclog("PeriodicExecutionContext"),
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
  m_priority.store(static_cast<int>(priority));
  return RTC::RTC_OK;
}

void PeriodicExecutionContext::applyPriority() {
  int wanted = m_priority.load();
  if (wanted == m_askedPriority) {
    return;
  }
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

void PeriodicExecutionContext::onStarted() {
  { std::lock_guard<std::mutex> lock(m_wakeMutex); }
  m_wakeCond.notify_all();
}

void PeriodicExecutionContext::sleepUntil(int64_t deadline_ns) {
  for (;;) {
    int64_t now = monotonicNs();
    if (now >= deadline_ns || m_quit.load() || !isRunning()) {
      return;
    }
    int64_t target = std::min(deadline_ns, now + kMaxSleepNs);
    timespec ts;
    ts.tv_sec = static_cast<time_t>(target / kNsPerSec);
    ts.tv_nsec = static_cast<long>(target % kNsPerSec);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, 0) == EINTR) {
    }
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
      deadline += period;
      int64_t behind = monotonicNs() - deadline;
      if (behind > period) {
        deadline += (behind / period) * period;
        m_stats.recordOverrun();
      }
      sleepUntil(deadline);
    }
    lock.lock();
  }
}

}  // namespace RTC
