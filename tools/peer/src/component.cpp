/*
 * Finds components by naming path and wraps the calls made on them, their ports and their
 * execution contexts. A path is resolved to an object, narrowed to a component, and from there its
 * profile yields ports and its owned contexts yield Context objects. Component and Context keep
 * their own references and a label, which goes into the messages of their failures. References
 * returned as plain pointers belong to the caller.
 */
#include <peer/component.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <peer/failure.h>
#include <peer/naming.h>
#include <peer/numbers.h>
#include <peer/nv.h>

namespace peer {

const char* stateName(RTC::LifeCycleState state) {
  switch (state) {
    case RTC::CREATED_STATE:
      return "Created";
    case RTC::INACTIVE_STATE:
      return "Inactive";
    case RTC::ACTIVE_STATE:
      return "Active";
    case RTC::ERROR_STATE:
      return "Error";
    default:
      return "Unknown";
  }
}

const char* returnCodeName(RTC::ReturnCode_t code) {
  switch (code) {
    case RTC::RTC_OK:
      return "RTC_OK";
    case RTC::RTC_ERROR:
      return "RTC_ERROR";
    case RTC::BAD_PARAMETER:
      return "BAD_PARAMETER";
    case RTC::UNSUPPORTED:
      return "UNSUPPORTED";
    case RTC::OUT_OF_RESOURCES:
      return "OUT_OF_RESOURCES";
    case RTC::PRECONDITION_NOT_MET:
      return "PRECONDITION_NOT_MET";
    default:
      return "an unknown return code";
  }
}

namespace {

// _narrow gives nil for an object of another type, which becomes a Failure here. The _var releases
// the reference if anything throws, and _retn() hands it to the caller.
RTC::RTObject_ptr narrowComponent(CORBA::Object_ptr obj, const RtPath& path) {
  RTC::RTObject_var component = remote(path.text, [&] { return RTC::RTObject::_narrow(obj); });
  if (CORBA::is_nil(component)) throw Failure(path.text + " is not a component");
  return component._retn();
}

}  // namespace

RTC::RTObject_ptr resolveComponent(CORBA::ORB_ptr orb, const RtPath& path) {
  // A host-only path resolves to the root naming context, so it is refused before any call.
  if (path.name.empty()) throw Failure(path.text + " names a naming service, not a component");
  CORBA::Object_var obj = resolvePath(orb, path);
  return narrowComponent(obj, path);
}

// Tries at least once, even with a timeout of 0, then every 50 ms. With 0.12 s and quick answers
// the tries come at about 0, 50, 100 and 150 ms, and the last one's failure is reported. The
// deadline is looked at only after a failed try, so a slow call can overrun it.
RTC::RTObject_ptr awaitComponent(CORBA::ORB_ptr orb, const RtPath& path, double timeout_s) {
  // Tested outside the loop, since waiting cannot mend such a path.
  if (path.name.empty()) throw Failure(path.text + " names a naming service, not a component");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    try {
      CORBA::Object_var obj = resolvePath(orb, path);
      return narrowComponent(obj, path);
    } catch (const Failure& e) {
      if (std::chrono::steady_clock::now() >= deadline) {
        throw Failure(std::string(e.what()) + " (waited " + formatShortest(timeout_s) + " s)");
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

RTC::ExecutionContext_ptr ownedContext(RTC::RTObject_ptr component, int index, const RtPath& path) {
  return ownedContext(component, index, path.text);
}

RTC::ExecutionContext_ptr ownedContext(RTC::RTObject_ptr component, int index,
                                       const std::string& label) {
  RTC::ExecutionContextList_var contexts =
      remote(label + ": get_owned_contexts", [&] { return component->get_owned_contexts(); });
  // Indexes count from 0, so a component owning two contexts accepts 0 and 1. The sign is tested
  // before the cast to an unsigned type.
  if (index < 0 || static_cast<CORBA::ULong>(index) >= contexts->length()) {
    throw Failure(label + " has no execution context " + std::to_string(index) + " (it owns " +
                  std::to_string(contexts->length()) + ")");
  }
  RTC::ExecutionContext_ptr ec = contexts[static_cast<CORBA::ULong>(index)];
  if (CORBA::is_nil(ec)) {
    throw Failure(label + ": execution context " + std::to_string(index) + " is nil");
  }
  // The list releases its elements when this method returns, so the caller needs a reference of
  // its own.
  return RTC::ExecutionContext::_duplicate(ec);
}

// Cuts after the last dot: "Probe0.in" gives "in", and a name without a dot comes back whole.
std::string shortPortName(const std::string& profileName) {
  std::string::size_type dot = profileName.rfind('.');
  return dot == std::string::npos ? profileName : profileName.substr(dot + 1);
}

// Reduces a repository id to its bare type name, so that both spellings compare equal. In
// "IDL:RTC/TimedDouble:1.0" the last ':' is at 19 and the '/' before it at 7, which leaves the 11
// characters from 8, "TimedDouble". Without a '/' the name starts right after "IDL:".
std::string dataTypeName(const std::string& portDataType) {
  if (portDataType.compare(0, 4, "IDL:") != 0) return portDataType;
  std::string::size_type end = portDataType.rfind(':');
  std::string::size_type begin = portDataType.rfind('/', end);
  begin = begin == std::string::npos ? 4 : begin + 1;
  return portDataType.substr(begin, end - begin);
}

namespace {

// Accepts the full profile name or the short one, and the first port that matches wins. The short
// names passed on the way are gathered for the failure message, which therefore lists every port.
PortInfo portOf(const RTC::ComponentProfile& profile, const std::string& label,
                const std::string& componentLabel, const std::string& port) {
  std::string known;
  for (CORBA::ULong i = 0; i < profile.port_profiles.length(); ++i) {
    const RTC::PortProfile& p = profile.port_profiles[i];
    std::string name = p.name.in();
    if (name == port || shortPortName(name) == port) {
      PortInfo info;
      // The profile owns its port reference and is freed by the caller, so the result takes a
      // duplicate.
      info.ref = RTC::PortService::_duplicate(p.port_ref);
      info.name = name;
      info.label = label;
      info.portType = nvString(p.properties, "port.port_type");
      info.dataType = dataTypeName(nvString(p.properties, "dataport.data_type"));
      return info;
    }
    known += (known.empty() ? "" : ", ") + shortPortName(name);
  }
  throw Failure(componentLabel + " has no port '" + port +
                "'; its ports: " + (known.empty() ? "none" : known));
}

// The caller owns the profile and should hold it in a _var.
RTC::ComponentProfile* profileOf(RTC::RTObject_ptr component, const std::string& label) {
  return remote(label + ": get_component_profile",
                [&] { return component->get_component_profile(); });
}

}  // namespace

PortInfo findPort(CORBA::ORB_ptr orb, const PortPath& path) {
  RTC::RTObject_var component = resolveComponent(orb, path.component);
  RTC::ComponentProfile_var profile = profileOf(component, path.component.text);
  return portOf(profile.in(), path.text, path.component.text, path.port);
}

PortInfo findPort(RTC::RTObject_ptr component, const std::string& label, const std::string& port) {
  RTC::ComponentProfile_var profile = profileOf(component, label);
  return portOf(profile.in(), label + ":" + port, label, port);
}

// Names keep their "stats." prefix, so it has to be part of the name asked for. The pointer is
// valid only while this object lives and its figures stay unchanged.
const std::string* ContextStats::find(const std::string& name) const {
  for (const auto& figure : figures) {
    if (figure.first == name) return &figure.second;
  }
  return nullptr;
}

// Duplicates both references, so the caller keeps and releases its own.
Context::Context(RTC::RTObject_ptr component, RTC::ExecutionContext_ptr context,
                 const std::string& label)
    : component_(RTC::RTObject::_duplicate(component)),
      context_(RTC::ExecutionContext::_duplicate(context)),
      label_(label) {}

RTC::LifeCycleState Context::state() {
  return remote(label_, "get_component_state",
                [&] { return context_->get_component_state(component_); });
}

// A refusal by the context comes back as the return code, here and in deactivate() and reset();
// the caller has to look at it.
RTC::ReturnCode_t Context::activate() {
  return remote(label_, "activate_component",
                [&] { return context_->activate_component(component_); });
}

RTC::ReturnCode_t Context::deactivate() {
  return remote(label_, "deactivate_component",
                [&] { return context_->deactivate_component(component_); });
}

RTC::ReturnCode_t Context::reset() {
  return remote(label_, "reset_component", [&] { return context_->reset_component(component_); });
}

bool Context::canTick() {
  if (!triggerKnown_) {
    trigger_ = remote(
        label_, [&] { return OpenRTM::ExtTrigExecutionContextService::_narrow(context_.in()); });
    // Set only once the narrowing has returned, so a call that throws is tried again next time,
    // while a nil answer is remembered as a plain no.
    triggerKnown_ = true;
  }
  return !CORBA::is_nil(trigger_);
}

void Context::tick() {
  // canTick() also fills trigger_, so it has to run before the call below.
  if (!canTick()) throw Failure(label_ + " is not an external-trigger context");
  remote(label_, "tick", [&] { trigger_->tick(); });
}

ContextStats Context::stats() {
  RTC::ExecutionContextService_var service =
      remote(label_, [&] { return RTC::ExecutionContextService::_narrow(context_.in()); });
  if (CORBA::is_nil(service)) {
    throw Failure(label_ + " has no profile (not an ExecutionContextService)");
  }
  RTC::ExecutionContextProfile_var profile =
      remote(label_, "get_profile", [&] { return service->get_profile(); });
  ContextStats stats;
  stats.rate = profile->rate;
  for (CORBA::ULong i = 0; i < profile->properties.length(); ++i) {
    const char* name = profile->properties[i].name.in();
    // Only properties whose first six characters are "stats." are kept, in the order of the
    // profile; other settings are skipped.
    if (std::strncmp(name, "stats.", 6) != 0) continue;
    stats.figures.emplace_back(name, anyText(profile->properties[i].value));
  }
  return stats;
}

// A component without an active set answers NotAvailable, which becomes the empty text. Other
// exceptions reach the caller as they are, since this call does not go through remote().
std::string activeConfigurationSet(SDOPackage::Configuration_ptr config) {
  try {
    SDOPackage::ConfigurationSet_var active = config->get_active_configuration_set();
    return active->id.in();
  } catch (const SDOPackage::NotAvailable&) {
    return std::string();
  }
}

// The state is read before the clock, so a timeout of 0 still checks once. Only the wanted state
// ends the wait early: a component that falls into Error while Active is awaited uses up the whole
// timeout.
bool waitForState(Context& context, RTC::LifeCycleState wanted, double timeout_s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (context.state() != wanted) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Takes over the reference that resolveComponent() returns, so it is not duplicated; the other
// constructor duplicates because its caller keeps its own.
Component::Component(CORBA::ORB_ptr orb, const RtPath& path)
    : ref_(resolveComponent(orb, path)), label_(path.text) {}

Component::Component(RTC::RTObject_ptr ref, const std::string& label)
    : ref_(RTC::RTObject::_duplicate(ref)), label_(label) {}

RTC::ComponentProfile* Component::profile() { return profileOf(ref_, label_); }

PortInfo Component::port(const std::string& name) { return findPort(ref_, label_, name); }

// The Context holds its own duplicates, so it stays usable after ec is released here and after
// this Component is gone.
Context Component::context(int index) {
  RTC::ExecutionContext_var ec = ownedContext(ref_, index, label_);
  return Context(ref_, ec, "execution context " + std::to_string(index) + " of " + label_);
}

}  // namespace peer
