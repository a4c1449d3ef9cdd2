// The manager's helper thread and its shutdown. The thread waits on the
// wake-up pipe (written by a stop signal, terminate(), a component that
// finalized itself) and on the auto-shutdown check; it destroys the
// components that finalized on their own, ends a manager left without
// components (manager.shutdown_on_nortcs, manager.shutdown_auto) and runs
// shutdown() for a stop signal or terminate().
#include <rtm/Manager.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#include <orbkit/periodic.h>
#include <rtm/ManagerServant.h>
#include <rtm/NamingManager.h>
#include <rtm/RTObject.h>

#include "StopSignals.h"
#include "YesNo.h"

namespace RTC {

void Manager::startWorker() {
  // The thread gets its own copy of the configuration, made here.
  m_worker = std::thread(&Manager::workerLoop, this, m_config);
}

bool Manager::onWorkerThread() const { return std::this_thread::get_id() == m_workerId.load(); }

void Manager::wakeWorker() {
  if (m_wakePipe[1] >= 0) {
    char c = 'w';
    ssize_t written = ::write(m_wakePipe[1], &c, 1);
    (void)written;
  }
}

void Manager::joinWorker() {
  std::lock_guard<std::mutex> lock(m_workerJoinMutex);
  if (m_worker.joinable() && !onWorkerThread()) {
    m_worker.join();
  }
}

namespace {

// The auto-shutdown check, due every period.
struct PeriodicCheck {
  PeriodicCheck(bool enabled_, double period_s)
      : enabled(enabled_),
        period(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(period_s))),
        next(std::chrono::steady_clock::now() + period) {}
  // True (and the next time set) when the check is due.
  bool due() {
    if (!enabled || std::chrono::steady_clock::now() < next) {
      return false;
    }
    next = std::chrono::steady_clock::now() + period;
    return true;
  }
  // Milliseconds until it is due; -1 when it is off.
  int timeoutMs() const {
    if (!enabled) {
      return -1;
    }
    long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                         next - std::chrono::steady_clock::now())
                         .count();
    return static_cast<int>(std::max<long long>(0, left));
  }
  bool enabled;
  std::chrono::steady_clock::duration period;
  std::chrono::steady_clock::time_point next;
};

}  // namespace

void Manager::workerLoop(const coil::Properties& config) {
  m_workerId.store(std::this_thread::get_id());
  // With manager.shutdown_auto, a manager without components ends itself.
  PeriodicCheck auto_shutdown(
      isYes(config.getProperty("manager.shutdown_auto"), false) &&
          !isYes(config.getProperty("manager.is_master"), false),
      orbkit::periodFrom(config.getProperty("manager.auto_shutdown_duration"), 10.0));

  for (;;) {
    pollfd fd;
    fd.fd = m_wakePipe[0];
    fd.events = POLLIN;
    ::poll(&fd, 1, auto_shutdown.timeoutMs());
    char buffer[64];
    while (::read(m_wakePipe[0], buffer, sizeof(buffer)) > 0) {
    }

    if (takeStopSignal()) {
      shutdown();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(m_registryMutex);
      if (m_workerQuit) {
        return;
      }
    }
    if (destroyFinalized()) {
      shutdownOnNoComponents();
    }
    if (auto_shutdown.due() && noComponents()) {
      std::cerr << "manager: no component, so it ends (manager.shutdown_auto is YES)" << std::endl;
      std::lock_guard<std::mutex> lock(m_registryMutex);
      m_terminateRequested = true;
    }
    bool terminate_requested;
    {
      std::lock_guard<std::mutex> lock(m_registryMutex);
      terminate_requested = m_terminateRequested;
    }
    if (terminate_requested) {
      shutdown();
      return;
    }
  }
}

void Manager::terminate() {
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    m_terminateRequested = true;
  }
  wakeWorker();
}

void Manager::shutdownOnNoComponents() {
  if (!isYes(m_config.getProperty("manager.shutdown_on_nortcs"), true) ||
      isYes(m_config.getProperty("manager.is_master"), false) || !noComponents()) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    if (m_terminateRequested) {
      return;
    }
  }
  std::cerr << "manager: its last component is gone, so it ends (manager.shutdown_on_nortcs is "
               "YES; NO keeps it running)"
            << std::endl;
  terminate();
}

void Manager::shutdown() {
  {
    std::unique_lock<std::mutex> lock(m_shutdownMutex);
    if (m_shutdownState != RUNNING) {
      if (!onWorkerThread()) {
        m_shutdownCond.wait(lock, [this] { return m_shutdownState == SHUT_DOWN; });
      }
      return;
    }
    m_shutdownState = SHUTTING_DOWN;
  }
  if (!onWorkerThread()) {
    {
      std::lock_guard<std::mutex> lock(m_registryMutex);
      m_workerQuit = true;
    }
    wakeWorker();
    joinWorker();
  }

  for (RTObject_impl* comp : getComponents()) {
    comp->exit();
  }
  destroyFinalized();
  if (m_namingUpdate) {
    m_namingUpdate->stop();
  }
  RTM::ManagerServant::stop(m_servant);
  m_servant = 0;
  if (m_namingManager != 0) {
    m_namingManager->unbindAll();
  }

  try {
    m_pORB->shutdown(true);
  } catch (const CORBA::Exception&) {
    // Called from within a request: let the ORB finish on its own.
    try {
      m_pORB->shutdown(false);
    } catch (const CORBA::Exception&) {
    }
  }
  if (m_orbThread.joinable() && m_orbThread.get_id() != std::this_thread::get_id()) {
    m_orbThread.join();
  }
  try {
    m_pORB->destroy();
  } catch (const CORBA::Exception&) {
  }
  Logger::shutdown();

  {
    std::lock_guard<std::mutex> lock(m_shutdownMutex);
    m_shutdownState = SHUT_DOWN;
  }
  m_shutdownCond.notify_all();
}

void Manager::join() {
  {
    std::unique_lock<std::mutex> lock(m_shutdownMutex);
    m_shutdownCond.wait(lock, [this] { return m_shutdownState == SHUT_DOWN; });
  }
  joinWorker();
}

}  // namespace RTC
