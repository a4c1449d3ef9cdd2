// coil::Guard<M>: holds a lock for the lifetime of the guard.
#ifndef COIL_GUARD_H
#define COIL_GUARD_H

namespace coil {

template <class M>
class Guard {
 public:
  explicit Guard(M& mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~Guard() { m_mutex.unlock(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  M& m_mutex;
};

}  // namespace coil

#endif
