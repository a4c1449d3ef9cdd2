/*
 * Runs a job on a thread that sleeps on a condition variable between runs, so that stop() can cut
 * the sleep short instead of waiting out the period.
 */
#include <orbkit/periodic.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

namespace orbkit {

Periodic::~Periodic() { stop(); }

void Periodic::start(double period_s, std::function<void()> job) {
  if (thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  const auto period = std::chrono::duration<double>(period_s);
  thread_ = std::thread([this, period, job] {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for gives false when the period passes without a stop. The flag is tested before each
    // sleep, so a stop() made during the job is not missed. The period counts from the end of one
    // job to the start of the next.
    while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
      lock.unlock();
      job();
      lock.lock();
    }
  });
}

void Periodic::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

double periodFrom(const std::string& text, double default_s) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  while (end != nullptr && std::isspace(static_cast<unsigned char>(*end))) ++end;
  // Written as !(value > 0.0) because nan fails every comparison and must give the default. The
  // upper bound turns away inf, and also a finite period such as 2000000.
  if (end == text.c_str() || *end != '\0' || !(value > 0.0) || value > 1e6) {
    return default_s;
  }
  return value;
}

}  // namespace orbkit
