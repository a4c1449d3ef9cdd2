#include <rtm/PeriodicExecutionContext.h>

#include <errno.h>
#include <time.h>

#include <algorithm>

namespace RTC {

namespace {

const int64_t kNsPerSec = 1000000000;
// How long the thread sleeps at most before it looks at the stop flags.
const int64_t kMaxSleepNs = 100000000;

int64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

}  // namespace

PeriodicExecutionContext::PeriodicExecutionContext()
    : m_quit(false), m_thread(&PeriodicExecutionContext::svc, this) {}

PeriodicExecutionContext::~PeriodicExecutionContext() {
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_quit.store(true);
  }
  m_wakeCond.notify_all();
  m_thread.join();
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
