// Ctrl-C and SIGTERM for the verbs that run until stopped (inject, record,
// replay): while a StopSignal exists, those signals only set a flag that the
// verb's loop polls, so that the verb can disconnect its connectors before
// it ends. The previous handlers come back when it is destroyed.
#ifndef RTC_TOOL_STOP_SIGNAL_H
#define RTC_TOOL_STOP_SIGNAL_H

#include <csignal>

namespace rtctool {

class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  bool raised() const;
  // Sleeps up to seconds, returning early (true) when a stop was asked for.
  bool sleep(double seconds) const;

 private:
  struct sigaction oldInt_;
  struct sigaction oldTerm_;
};

}  // namespace rtctool

#endif
