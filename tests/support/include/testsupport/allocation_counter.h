// Counts heap allocations through the global operator new, for the tests and
// benchmarks that prove a loop allocates nothing. Including this header
// replaces operator new and delete for the whole program, so a program
// includes it in exactly one of its source files. Valid C++14.
#ifndef TESTSUPPORT_ALLOCATION_COUNTER_H
#define TESTSUPPORT_ALLOCATION_COUNTER_H

#include <atomic>
#include <cstdlib>
#include <new>

namespace testsupport {
namespace allocation_detail {

inline bool& threadCounting() {
  thread_local bool counting = false;
  return counting;
}
inline long& threadCount() {
  thread_local long count = 0;
  return count;
}
inline std::atomic<long>& processCount() {
  static std::atomic<long> count(0);
  return count;
}

// Not inlined, so that the compiler does not pair malloc and free across the
// replaced operators at their call sites and warn of a mismatch.
__attribute__((noinline)) inline void* allocate(std::size_t size) {
  processCount().fetch_add(1, std::memory_order_relaxed);
  if (threadCounting()) ++threadCount();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
__attribute__((noinline)) inline void release(void* block) noexcept { std::free(block); }

}  // namespace allocation_detail

// Allocations made by the calling thread while `body` runs.
template <class Body>
long allocationsDuring(Body body) {
  allocation_detail::threadCount() = 0;
  allocation_detail::threadCounting() = true;
  body();
  allocation_detail::threadCounting() = false;
  return allocation_detail::threadCount();
}

// Allocations made by every thread of the process so far.
inline long processAllocations() {
  return allocation_detail::processCount().load(std::memory_order_relaxed);
}

}  // namespace testsupport

void* operator new(std::size_t size) { return testsupport::allocation_detail::allocate(size); }
void* operator new[](std::size_t size) { return testsupport::allocation_detail::allocate(size); }
void operator delete(void* block) noexcept { testsupport::allocation_detail::release(block); }
void operator delete[](void* block) noexcept { testsupport::allocation_detail::release(block); }
void operator delete(void* block, std::size_t) noexcept {
  testsupport::allocation_detail::release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  testsupport::allocation_detail::release(block);
}

#endif
