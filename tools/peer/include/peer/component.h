// A component reached from outside: found through its path or given by its
// reference, with its profile, its ports by name, its owned execution
// contexts, and the names of the component model's enums as our tools print
// them. Every call on the component or its contexts goes through remote(),
// so a CORBA system exception becomes a Failure naming the call and the
// object. Lookups that fail throw Failure too: a name that is not bound, an
// object that is not a component, an execution context index that does not
// exist, a port that does not exist (the message lists the ports that do).
// The header is valid C++14, for the component's tests.
#ifndef PEER_COMPONENT_H
#define PEER_COMPONENT_H

#include <string>
#include <utility>
#include <vector>

#include <rtm/idl/OpenRTMSkel.h>
#include <rtm/idl/RTCSkel.h>

#include <peer/rtpath.h>

namespace peer {

const char* stateName(RTC::LifeCycleState state);    // "Created", "Inactive", "Active", "Error"
const char* returnCodeName(RTC::ReturnCode_t code);  // "RTC_OK", "BAD_PARAMETER", ...

RTC::RTObject_ptr resolveComponent(CORBA::ORB_ptr orb, const RtPath& path);
// The same for a component that may still be starting: the lookup is tried
// again every 50 ms until timeout_s has passed, and the last failure is
// thrown.
RTC::RTObject_ptr awaitComponent(CORBA::ORB_ptr orb, const RtPath& path, double timeout_s);

// Owned context number `index` of the component.
RTC::ExecutionContext_ptr ownedContext(RTC::RTObject_ptr component, int index, const RtPath& path);
RTC::ExecutionContext_ptr ownedContext(RTC::RTObject_ptr component, int index,
                                       const std::string& label);

// "q_ref_out" for the profile name "Ctrl0.q_ref_out".
std::string shortPortName(const std::string& profileName);

struct PortInfo {
  RTC::PortService_var ref;
  std::string name;      // as the profile gives it, "<instance>.<port>"
  std::string label;     // the path the user gave, or "<component label>:<port>"
  std::string portType;  // "DataInPort", "DataOutPort", ...
  std::string dataType;  // "TimedDoubleSeq" (a repository id is reduced to its name)
};

// The port is found by its short name or by its full profile name.
PortInfo findPort(CORBA::ORB_ptr orb, const PortPath& path);
PortInfo findPort(RTC::RTObject_ptr component, const std::string& label, const std::string& port);

// "TimedDoubleSeq" for "TimedDoubleSeq" and for "IDL:RTC/TimedDoubleSeq:1.0".
std::string dataTypeName(const std::string& portDataType);

// The rate of an execution context and its "stats.*" properties in profile
// order, each value as text (anyText).
struct ContextStats {
  double rate = 0;
  std::vector<std::pair<std::string, std::string>> figures;
  // The figure of that name; nullptr when the context does not give it.
  const std::string* find(const std::string& name) const;
};

// One execution context of a component, and the life-cycle calls the
// component takes in it. The requests return the context's answer; the
// state is the current one, never a pending one.
class Context {
 public:
  // label names the context in messages, e.g. "execution context 0 of <path>".
  Context(RTC::RTObject_ptr component, RTC::ExecutionContext_ptr context, const std::string& label);

  RTC::ExecutionContext_ptr ref() const { return context_.in(); }
  const std::string& label() const { return label_; }

  RTC::LifeCycleState state();
  RTC::ReturnCode_t activate();
  RTC::ReturnCode_t deactivate();
  RTC::ReturnCode_t reset();

  // Whether the context is an external-trigger context (OpenRTM's
  // ExtTrigExecutionContextService).
  bool canTick();
  // One pass; Failure when the context cannot be ticked. For
  // SynchExtTriggerEC the pass has run when tick() returns.
  void tick();
  // Failure when the context has no profile (not an ExecutionContextService).
  ContextStats stats();

 private:
  RTC::RTObject_var component_;
  RTC::ExecutionContext_var context_;
  std::string label_;
  OpenRTM::ExtTrigExecutionContextService_var trigger_;
  bool triggerKnown_ = false;
};

// The id of the configuration's active set; "" when it has none.
std::string activeConfigurationSet(SDOPackage::Configuration_ptr config);

// Asks the context for the component's state every 2 ms until it is
// `wanted`; false when timeout_s passes first.
bool waitForState(Context& context, RTC::LifeCycleState wanted, double timeout_s);

class Component {
 public:
  // Resolves the path (resolveComponent).
  Component(CORBA::ORB_ptr orb, const RtPath& path);
  // A component whose reference we hold; label names it in messages.
  Component(RTC::RTObject_ptr ref, const std::string& label);

  RTC::RTObject_ptr ref() const { return ref_.in(); }
  const std::string& label() const { return label_; }

  RTC::ComponentProfile* profile();
  PortInfo port(const std::string& name);
  // Owned context number index (ownedContext).
  Context context(int index = 0);

 private:
  RTC::RTObject_var ref_;
  std::string label_;
};

}  // namespace peer

#endif
