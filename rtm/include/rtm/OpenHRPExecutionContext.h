// OpenHRPExecutionContext (registered as "SynchExtTriggerEC") runs one pass
// inside each tick(), in the ticking thread, and returns when the pass has
// ended; concurrent ticks run one after the other. It has no thread of its
// own, so a simulator that ticks it steps the component in lock step.
// Ticks while the context is stopped do nothing.
#ifndef RTM_OPENHRPEXECUTIONCONTEXT_H
#define RTM_OPENHRPEXECUTIONCONTEXT_H

#include <rtm/ExecutionContextBase.h>

namespace RTC {

class OpenHRPExecutionContext : public ExecutionContextBase {
 public:
  OpenHRPExecutionContext();
  virtual ~OpenHRPExecutionContext();
  virtual void tick();
};

}  // namespace RTC

#endif
