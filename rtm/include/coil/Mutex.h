// coil::Mutex: a non-recursive mutual-exclusion lock on a POSIX mutex.
#ifndef COIL_MUTEX_H
#define COIL_MUTEX_H

#include <pthread.h>

namespace coil {

class Mutex {
 public:
  // The name is accepted for compatibility and not used.
  Mutex(const char* = 0) { pthread_mutex_init(&mutex_, 0); }
  ~Mutex() { pthread_mutex_destroy(&mutex_); }
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() { pthread_mutex_lock(&mutex_); }
  // True when the lock was taken.
  bool trylock() { return pthread_mutex_trylock(&mutex_) == 0; }
  void unlock() { pthread_mutex_unlock(&mutex_); }

  pthread_mutex_t mutex_;
};

}  // namespace coil

#endif
