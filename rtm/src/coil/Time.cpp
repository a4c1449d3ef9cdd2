/*
 * Builds time values from seconds and wraps sleeping and reading the clock around them.
 */
#include <coil/Time.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <unistd.h>

namespace coil {

// Rounds to the nearest microsecond: 0.0000017 s becomes 2, not 1.
TimeValue::TimeValue(double timeval) : m_usec(std::llround(timeval * 1e6)) {}

int sleep(TimeValue interval) {
  if (interval.sign() <= 0) {
    return 0;
  }
  timespec request;
  request.tv_sec = interval.sec();
  request.tv_nsec = interval.usec() * 1000;
  timespec remaining;
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) {
    // A signal cuts nanosleep short, so the loop sleeps on for the time that was left.
    request = remaining;
  }
  return 0;
}

int usleep(useconds_t usec) {
  // Split into seconds and a rest: 2500000 becomes 2 s and 500000 us.
  return sleep(TimeValue(static_cast<long>(usec / 1000000), static_cast<long>(usec % 1000000)));
}

TimeValue gettimeofday() {
  timeval tv;
  ::gettimeofday(&tv, 0);
  return TimeValue(static_cast<long>(tv.tv_sec), static_cast<long>(tv.tv_usec));
}

int gettimeofday(struct timeval* tv, struct timezone* tz) { return ::gettimeofday(tv, tz); }

}  // namespace coil
