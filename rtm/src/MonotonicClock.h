// The monotonic clock in nanoseconds, the time base of the execution
// contexts' deadlines and figures.
#ifndef RTM_SRC_MONOTONICCLOCK_H
#define RTM_SRC_MONOTONICCLOCK_H

#include <stdint.h>
#include <time.h>

namespace RTC {

inline int64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace RTC

#endif
