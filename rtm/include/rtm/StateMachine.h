// The life cycle of one component in one execution context. The context's
// thread calls step() once per pass; it runs the callbacks that the current
// state and the pending request call for, one step per pass:
//
//   INACTIVE, activation requested  -> onActivated; ACTIVE (onExecute from the next pass)
//   ACTIVE                          -> onExecute, then onStateUpdate if that returned RTC_OK
//   ACTIVE, deactivation requested  -> onDeactivated; INACTIVE
//   ACTIVE, a callback failed       -> next pass: onDeactivated, onAborting; ERROR
//   ERROR                           -> onError
//   ERROR, reset requested          -> onReset; INACTIVE when it returned RTC_OK
//
// A failure is any return other than RTC_OK from onActivated, onExecute,
// onStateUpdate. The request functions are called from ORB threads; they
// check the current state, record the request and return at once. state()
// is the current state, never a pending one. A context whose passes are far
// apart may carry out a request between two passes with stepRequest(), which
// runs the transition a pending request calls for (onActivated,
// onDeactivated, onReset, or the pending error's onDeactivated and
// onAborting) and nothing else. step() and stepRequest() neither allocate
// nor lock; only the context's thread calls them.
#ifndef RTM_STATEMACHINE_H
#define RTM_STATEMACHINE_H

#include <atomic>

#include <rtm/RTC.h>

namespace RTC {

// The callbacks the state machine runs, as the execution context delivers
// them to a component (a local servant or a remote object).
class ComponentActions {
 public:
  enum Callback {
    ON_STARTUP,
    ON_SHUTDOWN,
    ON_ACTIVATED,
    ON_DEACTIVATED,
    ON_ABORTING,
    ON_ERROR,
    ON_RESET,
    ON_EXECUTE,
    ON_STATE_UPDATE,
    ON_RATE_CHANGED
  };
  virtual ~ComponentActions() {}
  virtual ReturnCode_t invoke(Callback callback) = 0;
};

class ComponentStateMachine {
 public:
  explicit ComponentStateMachine(ComponentActions& actions);

  LifeCycleState state() const { return static_cast<LifeCycleState>(m_state.load()); }
  // RTC_OK, or PRECONDITION_NOT_MET when the current state does not allow it.
  ReturnCode_t requestActivate();
  ReturnCode_t requestDeactivate();
  ReturnCode_t requestReset();

  // True when a callback failed in this step (the failure that makes ERROR
  // pending).
  bool step();
  // The transition of a pending request only, as the next step() would run
  // it; no onExecute, onStateUpdate or onError. Returns as step() does.
  bool stepRequest();
  // Leaves ACTIVE at once (onDeactivated) when the component is ACTIVE; the
  // owner's exit calls it after the context stopped its passes.
  void exitActive();

 private:
  enum Request { NO_REQUEST, ACTIVATE_REQUEST, DEACTIVATE_REQUEST, RESET_REQUEST };

  // step() with execute true, stepRequest() with execute false.
  bool advance(bool execute);

  ComponentActions& m_actions;
  std::atomic<int> m_state;
  std::atomic<int> m_request;
  // Set by step() when a callback failed; ERROR is entered on the next pass.
  bool m_errorPending;
};

}  // namespace RTC

#endif
