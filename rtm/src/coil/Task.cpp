/*
 * Runs svc and then finalize on a pthread that activate starts and wait joins.
 */
#include <coil/Task.h>

namespace coil {

Task::Task() : m_thread(), m_started(false) {}

Task::~Task() {}

int Task::open(void*) { return 0; }

int Task::close(unsigned long) { return 0; }

int Task::svc() { return 0; }

void Task::activate() {
  if (m_started) {
    return;
  }
  // Stays false if the thread could not be created, so wait returns -1 instead of joining nothing.
  m_started = pthread_create(&m_thread, 0, &Task::svc_run, this) == 0;
}

int Task::wait() {
  if (!m_started) {
    return -1;
  }
  pthread_join(m_thread, 0);
  // Cleared after the join, so that activate can start a new thread.
  m_started = false;
  return 0;
}

int Task::suspend() { return 0; }

int Task::resume() { return 0; }

void Task::reset() { wait(); }

void Task::finalize() {}

void* Task::svc_run(void* args) {
  Task* task = static_cast<Task*>(args);
  task->svc();
  task->finalize();
  return 0;
}

}  // namespace coil
