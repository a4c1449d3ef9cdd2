// Periodic runs one job every period on a thread of its own, from start()
// until stop() or its destruction: the loop that binds a process's names
// again in a naming service that restarted, and that tells a master this
// slave is still there. The first run comes one period after start().
//
// Threads: the job runs on the Periodic's thread without any lock of
// Periodic held; the mutex guards only the stop flag, which stop() sets
// and signals. stop() waits for a running job to end, so a job must not
// call stop() itself; the job's own time limits bound that wait.
#ifndef ORBKIT_PERIODIC_H
#define ORBKIT_PERIODIC_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orbkit {

class Periodic {
 public:
  Periodic() = default;
  ~Periodic();
  Periodic(const Periodic&) = delete;
  Periodic& operator=(const Periodic&) = delete;

  // Starts the thread; a second start() while running is ignored.
  void start(double period_s, std::function<void()> job);
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// A period in seconds from a setting's text: default_s unless the text is
// a number above 0.
double periodFrom(const std::string& text, double default_s);

}  // namespace orbkit

#endif
