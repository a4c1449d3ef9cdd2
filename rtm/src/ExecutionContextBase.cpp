/*
 * Runs the callbacks of a group of components, moving each through its state machine once per
 * pass. runPass steps the machines with execution and measures the time, whereas applyRequests
 * only carries out pending state requests. m_passMutex serializes passes, membership and rate
 * changes, start and stop; callbacks run while it is held, so a callback must not call a method
 * that locks it. The participant list is replaced as a whole instead of being edited in place, so
 * lookups and get_profile read a snapshot without waiting for a pass.
 */
#include <rtm/ExecutionContextBase.h>

#include <time.h>

#include <cmath>

#include <rtm/Manager.h>
#include <rtm/RTObject.h>
#include <rtm/StateMachine.h>

#include "MonotonicClock.h"
#include "ServantUtil.h"

namespace RTC {

// A participant delivers the callbacks to a servant of this process
// directly, and to any other component through its reference.
class ExecutionContextBase::Participant : public ComponentActions {
 public:
  Participant(RTObject_impl* local_, LightweightRTObject_ptr ref_, RTObject_ptr rtobject_,
              DataFlowComponent_ptr dataflow_, ExecutionContextHandle_t handle_)
      : ref(LightweightRTObject::_duplicate(ref_)),
        rtobject(RTObject::_duplicate(rtobject_)),
        dataflow(DataFlowComponent::_duplicate(dataflow_)),
        local(local_),
        handle(handle_),
        sm(*this) {}

  virtual ReturnCode_t invoke(Callback callback) {
    // A null local means that no servant object is at hand for direct calls.
    return local != 0 ? invokeLocal(callback) : invokeRemote(callback);
  }

  LightweightRTObject_var ref;
  // Either this or dataflow can be nil, since add_component accepts a component that narrows to
  // just one of the two.
  RTObject_var rtobject;
  DataFlowComponent_var dataflow;
  RTObject_impl* local;
  const ExecutionContextHandle_t handle;
  // Receives this participant as its ComponentActions and so calls back into invoke. It is
  // declared after the members invoke reads, which are therefore set up before it.
  ComponentStateMachine sm;

 private:
  ReturnCode_t invokeLocal(Callback callback) {
    switch (callback) {
      case ON_STARTUP:
        return local->on_startup(handle);
      case ON_SHUTDOWN:
        return local->on_shutdown(handle);
      case ON_ACTIVATED:
        return local->on_activated(handle);
      case ON_DEACTIVATED:
        return local->on_deactivated(handle);
      case ON_ABORTING:
        return local->on_aborting(handle);
      case ON_ERROR:
        return local->on_error(handle);
      case ON_RESET:
        return local->on_reset(handle);
      case ON_EXECUTE:
        return local->on_execute(handle);
      case ON_STATE_UPDATE:
        return local->on_state_update(handle);
      case ON_RATE_CHANGED:
        return local->on_rate_changed(handle);
    }
    return RTC::RTC_ERROR;
  }

  // A peer that raises counts as a failing callback.
  ReturnCode_t invokeRemote(Callback callback) {
    try {
      switch (callback) {
        case ON_STARTUP:
          return ref->on_startup(handle);
        case ON_SHUTDOWN:
          return ref->on_shutdown(handle);
        case ON_ACTIVATED:
          return ref->on_activated(handle);
        case ON_DEACTIVATED:
          return ref->on_deactivated(handle);
        case ON_ABORTING:
          return ref->on_aborting(handle);
        case ON_ERROR:
          return ref->on_error(handle);
        case ON_RESET:
          return ref->on_reset(handle);
        case ON_EXECUTE:
          // on_execute and the two callbacks below belong to the data flow interface. A component
          // without it has nothing to run, which counts as success.
          return CORBA::is_nil(dataflow) ? RTC::RTC_OK : dataflow->on_execute(handle);
        case ON_STATE_UPDATE:
          return CORBA::is_nil(dataflow) ? RTC::RTC_OK : dataflow->on_state_update(handle);
        case ON_RATE_CHANGED:
          return CORBA::is_nil(dataflow) ? RTC::RTC_OK : dataflow->on_rate_changed(handle);
      }
    } catch (...) {
    }
    return RTC::RTC_ERROR;
  }
};

// The rate of 1000 Hz and the period of 1000000 ns express the same value and must agree. The list
// starts as an empty object, not as null, because it is dereferenced without a check.
ExecutionContextBase::ExecutionContextBase()
    : m_periodNs(1000000),
      m_poa(PortableServer::POA::_duplicate(Manager::instance().getPOA())),
      m_participants(std::make_shared<const ParticipantList>()),
      m_running(false),
      m_halted(false),
      m_activated(false),
      m_rate(1000.0) {
  PortableServer::ObjectId_var id = m_poa->activate_object(this);
  CORBA::Object_var obj = m_poa->id_to_reference(id);
  m_objref = OpenRTM::ExtTrigExecutionContextService::_narrow(obj);
}

ExecutionContextBase::~ExecutionContextBase() { withdraw(); }

OpenRTM::ExtTrigExecutionContextService_ptr ExecutionContextBase::getObjRef() const {
  return m_objref;
}

// Can be called more than once: the first call sets m_poa to nil, and a later one, such as that of
// the destructor, then does nothing.
void ExecutionContextBase::withdraw() {
  std::lock_guard<std::mutex> lock(m_ownerMutex);
  if (!CORBA::is_nil(m_poa)) {
    deactivateServant(m_poa, this);
    m_poa = PortableServer::POA::_nil();
  }
}

CORBA::Boolean ExecutionContextBase::is_running() { return m_running.load(); }

ReturnCode_t ExecutionContextBase::start() {
  {
    std::lock_guard<std::mutex> lock(m_passMutex);
    if (m_running.load()) {
      return RTC::PRECONDITION_NOT_MET;
    }
    // The startup callbacks finish before m_running turns true, so is_running() still answers
    // false inside them.
    invokeAll(ComponentActions::ON_STARTUP);
    m_running.store(true);
  }
  // Called after the block has released m_passMutex, so the hook may itself lead to a pass.
  onStarted();
  return RTC::RTC_OK;
}

ReturnCode_t ExecutionContextBase::stop() {
  {
    // Waits for a pass in progress to finish, so the shutdown callbacks do not overlap with it.
    std::lock_guard<std::mutex> lock(m_passMutex);
    if (!m_running.load()) {
      return RTC::PRECONDITION_NOT_MET;
    }
    m_running.store(false);
    invokeAll(ComponentActions::ON_SHUTDOWN);
  }
  onRequest();
  return RTC::RTC_OK;
}

CORBA::Double ExecutionContextBase::get_rate() { return m_rate.load(); }

ReturnCode_t ExecutionContextBase::set_rate(CORBA::Double rate) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(rate >= kMinRateHz && rate <= kMaxRateHz)) {
    return RTC::BAD_PARAMETER;
  }
  {
    std::lock_guard<std::mutex> lock(m_passMutex);
    m_rate.store(rate);
    // Nanoseconds per cycle, rounded: 250 Hz gives 4000000 and 3 Hz gives 333333333.
    m_periodNs.store(static_cast<int64_t>(std::llround(1e9 / rate)));
    invokeAll(ComponentActions::ON_RATE_CHANGED);
  }
  onRequest();
  return RTC::RTC_OK;
}

ReturnCode_t ExecutionContextBase::add_component(LightweightRTObject_ptr comp) {
  if (CORBA::is_nil(comp)) {
    return RTC::BAD_PARAMETER;
  }
  DataFlowComponent_var dataflow;
  RTObject_var rtobject;
  try {
    dataflow = DataFlowComponent::_narrow(comp);
    rtobject = RTObject::_narrow(comp);
  } catch (const CORBA::Exception&) {
    return RTC::BAD_PARAMETER;
  }
  if (CORBA::is_nil(dataflow) && CORBA::is_nil(rtobject)) {
    return RTC::BAD_PARAMETER;
  }
  if (find(comp)) {
    return RTC::PRECONDITION_NOT_MET;
  }
  RTObject_impl* local = 0;
  try {
    // Finds the servant when the reference belongs to this POA. The cast gives null for a servant
    // of another class, and such a component is called through its reference as well.
    PortableServer::Servant servant = m_poa->reference_to_servant(comp);
    local = dynamic_cast<RTObject_impl*>(servant);
    // reference_to_servant returned the servant with an added reference count, which is given back
    // here.
    servant->_remove_ref();
  } catch (const CORBA::Exception&) {
    // Not a servant of this process: called through its reference.
  }
  ExecutionContextHandle_t handle;
  try {
    // Runs before m_passMutex is taken, so a slow or remote component does not hold up passes. The
    // handle it returns is passed to each callback of this participant; a negative one means
    // failure.
    handle = comp->attach_context(m_objref);
  } catch (const CORBA::Exception&) {
    return RTC::RTC_ERROR;
  }
  if (handle < 0) {
    return RTC::RTC_ERROR;
  }
  std::lock_guard<std::mutex> lock(m_passMutex);
  addParticipant(std::make_shared<Participant>(local, comp, rtobject, dataflow, handle));
  return RTC::RTC_OK;
}

ReturnCode_t ExecutionContextBase::remove_component(LightweightRTObject_ptr comp) {
  // p keeps the participant alive after it has left the list, as its handle is still needed for
  // detach_context.
  std::shared_ptr<Participant> p = find(comp);
  if (!p) {
    return RTC::BAD_PARAMETER;
  }
  {
    // Taking the lock waits for the running pass, so later passes no longer reach the component
    // once the new list is in place.
    std::lock_guard<std::mutex> lock(m_passMutex);
    auto list = std::make_shared<ParticipantList>(*m_participants);
    for (auto it = list->begin(); it != list->end(); ++it) {
      if (*it == p) {
        list->erase(it);
        break;
      }
    }
    std::atomic_store(&m_participants, std::shared_ptr<const ParticipantList>(list));
  }
  try {
    comp->detach_context(p->handle);
  } catch (const CORBA::Exception&) {
    // A component that is gone has nothing to detach.
  }
  return RTC::RTC_OK;
}

ReturnCode_t ExecutionContextBase::activate_component(LightweightRTObject_ptr comp) {
  std::shared_ptr<Participant> p = find(comp);
  return p ? requested(p->sm.requestActivate()) : RTC::BAD_PARAMETER;
}

ReturnCode_t ExecutionContextBase::deactivate_component(LightweightRTObject_ptr comp) {
  std::shared_ptr<Participant> p = find(comp);
  return p ? requested(p->sm.requestDeactivate()) : RTC::BAD_PARAMETER;
}

ReturnCode_t ExecutionContextBase::reset_component(LightweightRTObject_ptr comp) {
  std::shared_ptr<Participant> p = find(comp);
  return p ? requested(p->sm.requestReset()) : RTC::BAD_PARAMETER;
}

// Calls onRequest only for an accepted request; a refused one leaves nothing to act on.
ReturnCode_t ExecutionContextBase::requested(ReturnCode_t ret) {
  if (ret == RTC::RTC_OK) {
    onRequest();
  }
  return ret;
}

// A component that is not a participant is reported as CREATED_STATE, not as an error.
LifeCycleState ExecutionContextBase::get_component_state(LightweightRTObject_ptr comp) {
  std::shared_ptr<Participant> p = find(comp);
  return p ? p->sm.state() : RTC::CREATED_STATE;
}

ExecutionKind ExecutionContextBase::get_kind() { return RTC::PERIODIC; }

ExecutionContextProfile* ExecutionContextBase::get_profile() {
  // The _var frees the profile if something below throws; _retn then hands it to the caller.
  ExecutionContextProfile_var profile = new ExecutionContextProfile();
  profile->kind = get_kind();
  profile->rate = m_rate.load();
  {
    std::lock_guard<std::mutex> lock(m_ownerMutex);
    profile->owner = RTObject::_duplicate(m_owner);
  }
  // One snapshot serves both the length and the loop, so a component added or removed meanwhile
  // cannot make them disagree.
  std::shared_ptr<const ParticipantList> list = participants();
  profile->participants.length(static_cast<CORBA::ULong>(list->size()));
  for (CORBA::ULong i = 0; i < list->size(); ++i) {
    profile->participants[i] = RTObject::_duplicate((*list)[i]->rtobject);
  }
  // The period is passed in microseconds: 1000000 ns becomes 1000.0.
  m_stats.appendTo(profile->properties, isPeriodic(),
                   static_cast<double>(m_periodNs.load()) / 1000.0);
  return profile._retn();
}

void ExecutionContextBase::tick() {}

// Adds a component of this process and makes it the owner. dataflow stays nil because a
// participant with a local servant does not use it.
ReturnCode_t ExecutionContextBase::bindComponent(RTObject_impl* rtc) {
  if (rtc == 0) {
    return RTC::BAD_PARAMETER;
  }
  ExecutionContextHandle_t handle = rtc->bindContext(m_objref);
  if (handle < 0) {
    return RTC::RTC_ERROR;
  }
  RTObject_ptr ref = rtc->getObjRef();
  {
    std::lock_guard<std::mutex> lock(m_ownerMutex);
    m_owner = RTObject::_duplicate(ref);
  }
  std::lock_guard<std::mutex> lock(m_passMutex);
  addParticipant(std::make_shared<Participant>(rtc, ref, ref, DataFlowComponent::_nil(), handle));
  return RTC::RTC_OK;
}

// Waits for the pass in progress, then bars further ones through m_halted, which neither stop nor
// start clears. Only the participants backed by rtc are taken out of the active state.
void ExecutionContextBase::haltForExit(RTObject_impl* rtc) {
  std::lock_guard<std::mutex> lock(m_passMutex);
  m_halted = true;
  for (const std::shared_ptr<Participant>& p : *m_participants) {
    if (p->local == rtc) {
      p->sm.exitActive();
    }
  }
}

bool ExecutionContextBase::runPass() {
  std::lock_guard<std::mutex> lock(m_passMutex);
  if (!m_running.load() || m_halted) {
    return false;
  }
  // The pass that activated a component also contains its activation work, so the figures start
  // afresh with the pass after it.
  if (m_activated) {
    m_activated = false;
    m_stats.restart();
  }
  int64_t begin = monotonicNs();
  stepAll(true);
  m_stats.recordPass(monotonicNs() - begin);
  return true;
}

void ExecutionContextBase::applyRequests() {
  std::lock_guard<std::mutex> lock(m_passMutex);
  if (m_running.load() && !m_halted) {
    stepAll(false);
  }
}

void ExecutionContextBase::stepAll(bool execute) {
  for (const std::shared_ptr<Participant>& p : *m_participants) {
    // Comparing the state before and after notices an activation whichever kind of step caused it.
    bool was_active = p->sm.state() == RTC::ACTIVE_STATE;
    if (execute ? p->sm.step() : p->sm.stepRequest()) {
      m_stats.recordFailure();
    }
    if (!was_active && p->sm.state() == RTC::ACTIVE_STATE) {
      m_activated = true;
    }
  }
}

std::shared_ptr<ExecutionContextBase::Participant> ExecutionContextBase::find(
    LightweightRTObject_ptr comp) const {
  if (CORBA::is_nil(comp)) {
    return std::shared_ptr<Participant>();
  }
  std::shared_ptr<const ParticipantList> list = participants();
  for (const std::shared_ptr<Participant>& p : *list) {
    // Compares by object identity, since two references to one component can be different
    // pointers.
    if (p->ref->_is_equivalent(comp)) {
      return p;
    }
  }
  return std::shared_ptr<Participant>();
}

std::shared_ptr<const ExecutionContextBase::ParticipantList> ExecutionContextBase::participants()
    const {
  return std::atomic_load(&m_participants);
}

// Caller holds m_passMutex. Readers keep the list they loaded while the extended copy is swapped
// in. Without the lock two writers could copy the same list, and one change would vanish.
void ExecutionContextBase::addParticipant(const std::shared_ptr<Participant>& p) {
  auto list = std::make_shared<ParticipantList>(*m_participants);
  list->push_back(p);
  std::atomic_store(&m_participants, std::shared_ptr<const ParticipantList>(list));
}

// Caller holds m_passMutex. Return codes are dropped, so a failing callback neither ends the loop
// nor enters the failure count.
void ExecutionContextBase::invokeAll(int callback) {
  for (const std::shared_ptr<Participant>& p : *m_participants) {
    p->invoke(static_cast<ComponentActions::Callback>(callback));
  }
}

}  // namespace RTC
