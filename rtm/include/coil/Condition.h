// coil::Condition<M>: a condition variable bound to one coil::Mutex. wait()
// must be called with that mutex locked; it is released while waiting and
// held again on return. Timed waits use the monotonic clock.
#ifndef COIL_CONDITION_H
#define COIL_CONDITION_H

#include <pthread.h>
#include <time.h>

namespace coil {

template <class M>
class Condition {
 public:
  explicit Condition(M& mutex) : m_mutex(mutex) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_cond, &attr);
    pthread_condattr_destroy(&attr);
  }
  ~Condition() { pthread_cond_destroy(&m_cond); }
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  void signal() { pthread_cond_signal(&m_cond); }
  void broadcast() { pthread_cond_broadcast(&m_cond); }
  bool wait() { return pthread_cond_wait(&m_cond, &m_mutex.mutex_) == 0; }
  // Waits at most second + nano_second; false on timeout.
  bool wait(long second, long nano_second = 0) {
    timespec abstime;
    clock_gettime(CLOCK_MONOTONIC, &abstime);
    abstime.tv_sec += second + nano_second / 1000000000L;
    abstime.tv_nsec += nano_second % 1000000000L;
    if (abstime.tv_nsec >= 1000000000L) {
      abstime.tv_nsec -= 1000000000L;
      ++abstime.tv_sec;
    }
    return pthread_cond_timedwait(&m_cond, &m_mutex.mutex_, &abstime) == 0;
  }

 private:
  M& m_mutex;
  pthread_cond_t m_cond;
};

}  // namespace coil

#endif
