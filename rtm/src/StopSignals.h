// SIGINT and SIGTERM end the process's manager. The handler only sets a
// flag and writes one byte to the manager's wake-up pipe; the manager's
// helper thread, woken by it, takes the flag and shuts the manager down.
// The flag is a lock-free atomic, since the handler runs on whatever thread
// the signal lands on. A signal that comes during start-up is kept until
// the manager serves (takeStopSignals): a shutdown while the main thread
// still makes the POA, the naming bindings or the first components would
// pull them from under it.
#ifndef RTM_SRC_STOPSIGNALS_H
#define RTM_SRC_STOPSIGNALS_H

namespace RTC {

// Installs the handler; wake_fd is the write end of the wake-up pipe.
void installStopSignals(int wake_fd);
// From now on takeStopSignal answers; called when the manager serves.
void takeStopSignals();
// True once after a stop signal came, once takeStopSignals was called.
bool takeStopSignal();

}  // namespace RTC

#endif
