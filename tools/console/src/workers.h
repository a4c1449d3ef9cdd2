// A few threads that run the console's calls on peers, so that no request
// of the page and no frame waits on a peer that is slow, stopped or gone:
// a call on such a peer holds one worker until the ORB's time-out, the
// others go on. Jobs run in the order given, each on one worker; a job
// that throws has its exception reported on standard error. The destructor
// runs what is queued, then joins. The mutex guards the queue and the stop
// flag.
#ifndef CONSOLE_WORKERS_H
#define CONSOLE_WORKERS_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace console {

class Workers {
 public:
  explicit Workers(int count);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void run(std::function<void()> job);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace console

#endif
