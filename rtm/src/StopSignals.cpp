/*
 * Turns SIGINT and SIGTERM into a flag plus a byte on a wake-up descriptor, and gives out the flag
 * once serving has begun.
 */
#include "StopSignals.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace RTC {

namespace {

std::atomic<bool> g_signalled(false);
static_assert(std::atomic<bool>::is_always_lock_free, "the signal flag must be lock-free");
std::atomic<int> g_wakeFd(-1);
std::atomic<bool> g_serving(false);

void handleSignal(int) {
  // The interrupted code may read errno right after the handler returns.
  const int saved_errno = errno;
  g_signalled.store(true);
  const int fd = g_wakeFd.load();
  if (fd >= 0) {
    char c = 's';
    ssize_t written = ::write(fd, &c, 1);
    (void)written;
  }
  errno = saved_errno;
}

}  // namespace

void installStopSignals(int wake_fd) {
  // Stored before the handler is installed, so that the first signal already finds the descriptor.
  g_wakeFd.store(wake_fd);
  struct sigaction action;
  action.sa_handler = handleSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, 0);
  sigaction(SIGTERM, &action, 0);
}

void takeStopSignals() { g_serving.store(true); }

// The serving test comes first, so an early signal stays in g_signalled instead of being used up
// by the exchange.
bool takeStopSignal() { return g_serving.load() && g_signalled.exchange(false); }

}  // namespace RTC
