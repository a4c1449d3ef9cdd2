/*
 * Routes SIGINT and SIGTERM to a handler that sets one flag, which loops poll directly or through
 * sleep().
 */
#include "stop_signal.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace rtctool {

namespace {

// The flag is shared by the whole process, and constructing a StopSignal clears it.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

}  // namespace

StopSignal::StopSignal() {
  g_stop = 0;
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &oldInt_);
  sigaction(SIGTERM, &action, &oldTerm_);
}

StopSignal::~StopSignal() {
  sigaction(SIGINT, &oldInt_, nullptr);
  sigaction(SIGTERM, &oldTerm_, nullptr);
}

bool StopSignal::raised() const { return g_stop != 0; }

bool StopSignal::sleep(double seconds) const {
  using Clock = std::chrono::steady_clock;
  Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(seconds));
  while (!raised()) {
    Clock::time_point now = Clock::now();
    if (now >= end) return false;
    // Short slices bound the delay before a stop is seen: 0.05 s is slept as about 20, 20 and 10
    // ms.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
  }
  return true;
}

}  // namespace rtctool
