/*
 * A dedicated thread sleeps until tick() sets a flag under m_wakeMutex, then runs one pass with
 * the lock released. Ticks that arrive during a pass merge into one further pass; a tick while the
 * context is not running is dropped.
 */
#include <rtm/ExtTrigExecutionContext.h>

namespace RTC {

ExtTrigExecutionContext::ExtTrigExecutionContext()
    : m_ticked(false), m_quit(false), m_thread(&ExtTrigExecutionContext::svc, this) {}

ExtTrigExecutionContext::~ExtTrigExecutionContext() {
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_quit = true;
  }
  m_wakeCond.notify_all();
  m_thread.join();
}

void ExtTrigExecutionContext::tick() {
  if (!isRunning()) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_ticked = true;
  }
  m_wakeCond.notify_one();
}

void ExtTrigExecutionContext::svc() {
  std::unique_lock<std::mutex> lock(m_wakeMutex);
  for (;;) {
    m_wakeCond.wait(lock, [this] { return m_quit || m_ticked; });
    if (m_quit) {
      return;
    }
    m_ticked = false;
    lock.unlock();
    runPass();
    lock.lock();
  }
}

}  // namespace RTC
