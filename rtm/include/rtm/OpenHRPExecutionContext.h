// OpenHRPExecutionContext (registered as "SynchExtTriggerEC") runs one pass
// inside each tick(), in the ticking thread, and returns when the pass has
// ended; concurrent ticks run one after the other. It has no thread of its
// own, so a simulator that ticks it steps the component in lock step.
// Ticks while the context is stopped do nothing.
//
// Design: the cycle runs in the thread that calls tick(), by intent. A
// simulator in another process reaches it through the ORB's dispatch thread;
// one in the same process (both components in one manager) holds a
// collocated reference, and omniORB makes that call without a socket or a
// thread hand-off, so each lock-step step costs the cycle itself and a
// function call. The pass lock still keeps one pass at a time, and the
// life-cycle requests (activate, deactivate, reset) take effect at the next
// tick's pass, whichever thread ticks.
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
