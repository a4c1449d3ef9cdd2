// ExtTrigExecutionContext runs one pass on its own thread for each tick().
// tick() only sets a flag and wakes the thread, so it returns at once;
// ticks that arrive before the thread has woken collapse into one pass.
// Ticks while the context is stopped are dropped. Selected by
// exec_cxt.periodic.type "ExtTrigExecutionContext".
#ifndef RTM_EXTTRIGEXECUTIONCONTEXT_H
#define RTM_EXTTRIGEXECUTIONCONTEXT_H

#include <condition_variable>
#include <mutex>
#include <thread>

#include <rtm/ExecutionContextBase.h>

namespace RTC {

class ExtTrigExecutionContext : public ExecutionContextBase {
 public:
  ExtTrigExecutionContext();
  virtual ~ExtTrigExecutionContext();
  virtual void tick();

 private:
  void svc();

  std::mutex m_wakeMutex;
  std::condition_variable m_wakeCond;
  bool m_ticked;
  bool m_quit;
  std::thread m_thread;
};

}  // namespace RTC

#endif
