// coil::Task: an object with its own thread. activate() starts one thread
// that runs svc() and then finalize(); wait() joins it. A task runs at most
// one thread at a time: activate() on a running task does nothing.
#ifndef COIL_TASK_H
#define COIL_TASK_H

#include <pthread.h>

namespace coil {

class Task {
 public:
  Task();
  virtual ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  virtual int open(void* args = 0);
  virtual int close(unsigned long flags = 0);
  // The thread's work; the default returns 0 at once.
  virtual int svc();
  virtual void activate();
  // Joins the thread started by activate(); returns 0, or -1 when none runs.
  virtual int wait();
  virtual int suspend();
  virtual int resume();
  // Joins a finished thread so that activate() may start a new one.
  virtual void reset();
  // Called in the task's thread after svc() returns.
  virtual void finalize();

  static void* svc_run(void* args = 0);

 private:
  pthread_t m_thread;
  bool m_started;
};

}  // namespace coil

#endif
