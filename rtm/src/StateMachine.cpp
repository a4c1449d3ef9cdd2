/*
 * Drives a component's callbacks through the inactive, active and error states. The request
 * methods only check the state and leave a request in one slot; a later step takes it out and
 * invokes the callbacks, so the state changes in the step and not in the request. A callback that
 * fails on activation or execution only marks an error, which a following step turns into
 * ERROR_STATE.
 */
#include <rtm/StateMachine.h>

namespace RTC {

ComponentStateMachine::ComponentStateMachine(ComponentActions& actions)
    : m_actions(actions), m_state(INACTIVE_STATE), m_request(NO_REQUEST), m_errorPending(false) {}

ReturnCode_t ComponentStateMachine::requestActivate() {
  if (state() != INACTIVE_STATE) {
    return RTC::PRECONDITION_NOT_MET;
  }
  m_request.store(ACTIVATE_REQUEST);
  return RTC::RTC_OK;
}

ReturnCode_t ComponentStateMachine::requestDeactivate() {
  if (state() != ACTIVE_STATE) {
    return RTC::PRECONDITION_NOT_MET;
  }
  m_request.store(DEACTIVATE_REQUEST);
  return RTC::RTC_OK;
}

ReturnCode_t ComponentStateMachine::requestReset() {
  if (state() != ERROR_STATE) {
    return RTC::PRECONDITION_NOT_MET;
  }
  m_request.store(RESET_REQUEST);
  return RTC::RTC_OK;
}

bool ComponentStateMachine::step() { return advance(true); }

bool ComponentStateMachine::stepRequest() { return advance(false); }

bool ComponentStateMachine::advance(bool execute) {
  // The exchange empties the slot whatever the state is, so a request that does not fit the
  // current state is dropped rather than kept for later.
  int request = m_request.exchange(NO_REQUEST);
  if (!execute && request == NO_REQUEST) {
    return false;
  }
  switch (state()) {
    case INACTIVE_STATE:
      if (request == ACTIVATE_REQUEST) {
        ReturnCode_t ret = m_actions.invoke(ComponentActions::ON_ACTIVATED);
        // A failed activation still enters ACTIVE_STATE, so that the next step can run
        // ON_DEACTIVATED and ON_ABORTING on the usual error path.
        m_errorPending = ret != RTC::RTC_OK;
        m_state.store(ACTIVE_STATE);
        return m_errorPending;
      }
      break;
    case ACTIVE_STATE:
      // A pending error comes before a deactivate request taken in the same step, and that request
      // is then lost.
      if (m_errorPending) {
        m_actions.invoke(ComponentActions::ON_DEACTIVATED);
        m_actions.invoke(ComponentActions::ON_ABORTING);
        m_errorPending = false;
        m_state.store(ERROR_STATE);
      } else if (request == DEACTIVATE_REQUEST) {
        m_actions.invoke(ComponentActions::ON_DEACTIVATED);
        m_state.store(INACTIVE_STATE);
      } else if (execute && (m_actions.invoke(ComponentActions::ON_EXECUTE) != RTC::RTC_OK ||
                             m_actions.invoke(ComponentActions::ON_STATE_UPDATE) != RTC::RTC_OK)) {
        m_errorPending = true;
        return true;
      }
      break;
    case ERROR_STATE:
      if (request == RESET_REQUEST) {
        if (m_actions.invoke(ComponentActions::ON_RESET) == RTC::RTC_OK) {
          m_state.store(INACTIVE_STATE);
        }
      } else if (execute) {
        m_actions.invoke(ComponentActions::ON_ERROR);
      }
      break;
    default:
      break;
  }
  return false;
}

void ComponentStateMachine::exitActive() {
  m_request.store(NO_REQUEST);
  // Leaves ACTIVE_STATE without waiting for a step; a pending error is dropped, so the component
  // ends inactive with no ON_ABORTING.
  if (state() == ACTIVE_STATE) {
    m_actions.invoke(ComponentActions::ON_DEACTIVATED);
    m_errorPending = false;
    m_state.store(INACTIVE_STATE);
  }
}

}  // namespace RTC
