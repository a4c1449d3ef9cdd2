/*
 * Runs queued jobs on a fixed set of threads: run() appends a job and wakes one thread, and loop()
 * takes jobs from the front and runs them without the mutex.
 */
#include "workers.h"

#include <exception>
#include <iostream>

namespace console {

Workers::Workers(int count) {
  for (int i = 0; i < count; ++i) threads_.emplace_back(&Workers::loop, this);
}

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Workers::run(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void Workers::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      // Empty here means stop_ is set; while jobs remain the loop goes on, which drains the queue
      // before the threads end.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      std::cerr << "console: " << e.what() << std::endl;
    }
  }
}

}  // namespace console
