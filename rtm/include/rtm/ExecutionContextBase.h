// ExecutionContextBase is the CORBA servant shared by every execution
// context: it keeps the participants (the owning component, handle 0, and
// components added later), carries out the life-cycle requests through one
// ComponentStateMachine per participant, and runs passes. A pass steps every
// participant once, in the order they joined, under the pass lock, so the
// callbacks of the components of one context never overlap; start(),
// stop(), set_rate() and the owner's exit take the same lock. Subclasses
// decide when passes run: PeriodicExecutionContext on its own thread at the
// set rate, ExtTrigExecutionContext on its own thread once per tick(),
// OpenHRPExecutionContext inside tick().
//
// Every context answers as OpenRTM::ExtTrigExecutionContextService (a
// periodic context's tick() does nothing). Requests that arrive over CORBA
// (activate, deactivate, reset) return at once and take effect at the next
// pass; the periodic context wakes for them and carries them out at once
// (applyRequests()), whatever its period. Rates run from kMinRateHz to
// kMaxRateHz. get_profile() lists the owner, the participants and the
// timing figures of ExecutionStats.h as string properties; the figures
// start over with the first pass after a participant became ACTIVE.
#ifndef RTM_EXECUTIONCONTEXTBASE_H
#define RTM_EXECUTIONCONTEXTBASE_H

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <rtm/RTC.h>
#include <rtm/ExecutionStats.h>

namespace RTC {

class RTObject_impl;

class ExecutionContextBase : public virtual POA_OpenRTM::ExtTrigExecutionContextService,
                             public virtual PortableServer::RefCountServantBase {
 public:
  // The rates a context takes, in Hz: a period from 100 s down to 100 us.
  static constexpr double kMinRateHz = 0.01;
  static constexpr double kMaxRateHz = 10000.0;

  // Activates the servant in the manager's POA. The rate starts at 1000 Hz.
  ExecutionContextBase();
  virtual ~ExecutionContextBase();

  // RTC::ExecutionContext
  virtual CORBA::Boolean is_running();
  // on_startup of every participant (in the calling thread), then passes may
  // run. PRECONDITION_NOT_MET when already running.
  virtual ReturnCode_t start();
  // No pass runs after it returns; then on_shutdown of every participant.
  // PRECONDITION_NOT_MET when not running. Component states are kept.
  virtual ReturnCode_t stop();
  virtual CORBA::Double get_rate();
  // BAD_PARAMETER for a rate outside kMinRateHz..kMaxRateHz (or not a
  // number); else on_rate_changed of every participant, and the next pass
  // follows the new period.
  virtual ReturnCode_t set_rate(CORBA::Double rate);
  // comp must be a data-flow component (nil or another object:
  // BAD_PARAMETER; already a participant: PRECONDITION_NOT_MET). The context
  // calls comp.attach_context and passes the handle it returns to every
  // callback.
  virtual ReturnCode_t add_component(LightweightRTObject_ptr comp);
  virtual ReturnCode_t remove_component(LightweightRTObject_ptr comp);
  // BAD_PARAMETER when comp is not a participant, PRECONDITION_NOT_MET when
  // its current state is not INACTIVE (activate), ACTIVE (deactivate) or
  // ERROR (reset).
  virtual ReturnCode_t activate_component(LightweightRTObject_ptr comp);
  virtual ReturnCode_t deactivate_component(LightweightRTObject_ptr comp);
  virtual ReturnCode_t reset_component(LightweightRTObject_ptr comp);
  // CREATED_STATE for a component that is not a participant.
  virtual LifeCycleState get_component_state(LightweightRTObject_ptr comp);
  virtual ExecutionKind get_kind();
  // RTC::ExecutionContextService
  virtual ExecutionContextProfile* get_profile();
  // OpenRTM::ExtTrigExecutionContextService
  virtual void tick();

  // Makes rtc the owner and first participant; its handle is the one
  // rtc->bindContext() answers (0 for a component's first context).
  virtual ReturnCode_t bindComponent(RTObject_impl* rtc);
  // The context's reference; not duplicated.
  OpenRTM::ExtTrigExecutionContextService_ptr getObjRef() const;
  // For the owner's exit: no pass runs any more, and rtc, if ACTIVE, is
  // deactivated now (onDeactivated in the calling thread).
  void haltForExit(RTObject_impl* rtc);
  // Takes the servant out of the POA (after the owner's finalize).
  void withdraw();

 protected:
  // One pass, if the context is running and not halted; false otherwise.
  // Called by the subclass's thread or tick().
  bool runPass();
  // Carries out the pending requests of every participant now, between two
  // passes (see ComponentStateMachine::stepRequest); nothing if the context
  // is not running or halted.
  void applyRequests();
  bool isRunning() const { return m_running.load(); }
  // Called after start() has set the running flag.
  virtual void onStarted() {}
  // Called after a request was recorded (activate, deactivate, reset), the
  // rate changed or the context stopped: a context that sleeps wakes.
  virtual void onRequest() {}
  // True for the periodic context: its profile also carries the wake-up
  // figures.
  virtual bool isPeriodic() const { return false; }

  ExecutionStats m_stats;
  std::atomic<int64_t> m_periodNs;

 private:
  ExecutionContextBase(const ExecutionContextBase&);
  ExecutionContextBase& operator=(const ExecutionContextBase&);

  class Participant;
  typedef std::vector<std::shared_ptr<Participant> > ParticipantList;

  std::shared_ptr<Participant> find(LightweightRTObject_ptr comp) const;
  std::shared_ptr<const ParticipantList> participants() const;
  void addParticipant(const std::shared_ptr<Participant>& p);
  void invokeAll(int callback);
  // onRequest() after a request that ret accepted; returns ret.
  ReturnCode_t requested(ReturnCode_t ret);
  // Steps every participant (execute true: a pass; false: requests only)
  // under the pass lock; restarts the figures after an activation.
  void stepAll(bool execute);

  PortableServer::POA_var m_poa;
  OpenRTM::ExtTrigExecutionContextService_var m_objref;
  RTObject_var m_owner;
  std::mutex m_passMutex;
  std::mutex m_ownerMutex;
  // Replaced as a whole under m_passMutex; read without it by ORB threads.
  std::shared_ptr<const ParticipantList> m_participants;
  std::atomic<bool> m_running;
  bool m_halted;
  // A participant became ACTIVE: the next pass restarts the figures. Under
  // m_passMutex.
  bool m_activated;
  std::atomic<double> m_rate;
};

}  // namespace RTC

#endif
