/*
 * Turns a path into a component reference, and that reference into an execution context or a
 * description of one port. Calls on the component go through remote() with a label built from the
 * user's path, so that errors can name what the user typed. References handed out are owned by the
 * caller, independent of the CORBA lists they were read from. The string helpers reduce profile
 * names and type ids to the short forms used for matching and printing.
 */
#include "component.h"

#include "failure.h"
#include "naming.h"
#include "nv.h"

namespace rtctool {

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

RTC::RTObject_ptr resolveComponent(CORBA::ORB_ptr orb, const RtPath& path) {
  // A path without a name stops at the naming service, so it is refused before any lookup.
  if (path.name.empty()) throw Failure(path.text + " names a naming service, not a component");
  CORBA::Object_var obj = resolvePath(orb, path);
  // Narrowing may itself ask the peer for its type, hence the wrapper; an object of another type
  // gives nil.
  RTC::RTObject_var component = remote(path.text, [&] { return RTC::RTObject::_narrow(obj); });
  if (CORBA::is_nil(component)) throw Failure(path.text + " is not a component");
  // Gives up the _var's ownership, so the caller must release the reference.
  return component._retn();
}

RTC::ExecutionContext_ptr ownedContext(RTC::RTObject_ptr component, int index, const RtPath& path) {
  RTC::ExecutionContextList_var contexts =
      remote(path.text + ": get_owned_contexts", [&] { return component->get_owned_contexts(); });
  // The sign is tested before the cast to an unsigned type. A component with one context accepts
  // only index 0; index 1 is reported with "it owns 1".
  if (index < 0 || static_cast<CORBA::ULong>(index) >= contexts->length()) {
    throw Failure(path.text + " has no execution context " + std::to_string(index) + " (it owns " +
                  std::to_string(contexts->length()) + ")");
  }
  RTC::ExecutionContext_ptr ec = contexts[static_cast<CORBA::ULong>(index)];
  if (CORBA::is_nil(ec)) {
    throw Failure(path.text + ": execution context " + std::to_string(index) + " is nil");
  }
  // The list releases its elements when this function returns, so the caller needs a reference of
  // its own.
  return RTC::ExecutionContext::_duplicate(ec);
}

// Cuts at the last dot, so "A.b.c" gives "c"; a name without a dot comes back whole.
std::string shortPortName(const std::string& profileName) {
  std::string::size_type dot = profileName.rfind('.');
  return dot == std::string::npos ? profileName : profileName.substr(dot + 1);
}

// For "IDL:RTC/TimedDoubleSeq:1.0" the last colon is at 22 and the slash before it at 7, so 14
// characters are taken from 8. Without a slash the name starts at 4, right after "IDL:".
std::string dataTypeName(const std::string& portDataType) {
  if (portDataType.compare(0, 4, "IDL:") != 0) return portDataType;
  std::string::size_type end = portDataType.rfind(':');
  std::string::size_type begin = portDataType.rfind('/', end);
  begin = begin == std::string::npos ? 4 : begin + 1;
  return portDataType.substr(begin, end - begin);
}

// The first port in profile order that matches wins, by either form of its name.
PortInfo findPort(CORBA::ORB_ptr orb, const PortPath& path) {
  RTC::RTObject_var component = resolveComponent(orb, path.component);
  RTC::ComponentProfile_var profile = remote(path.component.text + ": get_component_profile",
                                             [&] { return component->get_component_profile(); });
  std::string known;
  for (CORBA::ULong i = 0; i < profile->port_profiles.length(); ++i) {
    const RTC::PortProfile& p = profile->port_profiles[i];
    std::string name = p.name.in();
    if (name == path.port || shortPortName(name) == path.port) {
      PortInfo info;
      info.ref = RTC::PortService::_duplicate(p.port_ref);
      info.name = name;
      info.label = path.text;
      info.portType = nvString(p.properties, "port.port_type");
      info.dataType = dataTypeName(nvString(p.properties, "dataport.data_type"));
      return info;
    }
    // Reached only for ports that did not match, so after the loop it holds the short name of
    // every port for the error message.
    known += (known.empty() ? "" : ", ") + shortPortName(name);
  }
  throw Failure(path.component.text + " has no port '" + path.port +
                "'; its ports: " + (known.empty() ? "none" : known));
}

}  // namespace rtctool
