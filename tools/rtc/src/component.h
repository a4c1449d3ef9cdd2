// A component reached through its path: its reference, its owned execution
// contexts, its ports by name, and the names of the component model's enums
// as the tool prints them. Lookups that fail throw Failure: a name that is
// not bound, an object that is not a component, an execution context index
// that does not exist, a port that does not exist (the message lists the
// ports that do).
#ifndef RTC_TOOL_COMPONENT_H
#define RTC_TOOL_COMPONENT_H

#include <string>
#include <vector>

#include <rtm/idl/RTCSkel.h>

#include "rtpath.h"

namespace rtctool {

const char* stateName(RTC::LifeCycleState state);    // "Created", "Inactive", "Active", "Error"
const char* returnCodeName(RTC::ReturnCode_t code);  // "RTC_OK", "BAD_PARAMETER", ...

RTC::RTObject_ptr resolveComponent(CORBA::ORB_ptr orb, const RtPath& path);

// Owned context number `index` of the component.
RTC::ExecutionContext_ptr ownedContext(RTC::RTObject_ptr component, int index, const RtPath& path);

// "q_ref_out" for the profile name "Ctrl0.q_ref_out".
std::string shortPortName(const std::string& profileName);

struct PortInfo {
  RTC::PortService_var ref;
  std::string name;      // as the profile gives it, "<instance>.<port>"
  std::string label;     // the path the user gave
  std::string portType;  // "DataInPort", "DataOutPort", ...
  std::string dataType;  // "TimedDoubleSeq" (a repository id is reduced to its name)
};

// The port is found by its short name or by its full profile name.
PortInfo findPort(CORBA::ORB_ptr orb, const PortPath& path);

// "TimedDoubleSeq" for "TimedDoubleSeq" and for "IDL:RTC/TimedDoubleSeq:1.0".
std::string dataTypeName(const std::string& portDataType);

}  // namespace rtctool

#endif
