// SIGINT and SIGTERM end the process's manager. The handler only sets a
// flag and writes one byte to the manager's wake-up pipe; the manager's
// helper thread, woken by it, takes the flag and shuts the manager down.
// The flag is a lock-free atomic, since the handler runs on whatever thread
// the signal lands on.
#ifndef RTM_SRC_STOPSIGNALS_H
#define RTM_SRC_STOPSIGNALS_H

namespace RTC {

// Installs the handler; wake_fd is the write end of the wake-up pipe.
void installStopSignals(int wake_fd);
// True once after a stop signal came.
bool takeStopSignal();

}  // namespace RTC

#endif
