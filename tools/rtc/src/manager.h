// A manager reached from the command line: by its naming path
// ("/<naming host>[:<port>]/<host>.host_cxt/manager.mgr"), or directly by a
// corbaloc ("corbaloc:iiop:<host>:<port>/manager") or an IOR. Lookups that
// fail throw Failure. componentPath() gives the naming path under which a
// manager's new component is bound, from the manager's naming formats.
#ifndef RTC_TOOL_MANAGER_H
#define RTC_TOOL_MANAGER_H

#include <string>

#include <rtm/idl/ManagerSkel.h>

#include <peer/rtpath.h>

namespace rtctool {

struct ManagerRef {
  RTM::Manager_var ref;
  std::string label;   // as the user gave it
  std::string naming;  // "<host>:<port>" of the naming service it was found in, or ""
};

ManagerRef resolveManager(CORBA::ORB_ptr orb, const std::string& text);

// "/<naming host:port>/<host>.host_cxt/<instance>.rtc" for the component
// with this profile, as the manager binds it (its first naming format).
std::string componentPath(const ManagerRef& mgr, const RTC::ComponentProfile& profile);

// "rtc cat" of a manager: master or slave, its profile and its components.
void printManager(const ManagerRef& mgr);

// The name of a return code and what it means for the operation.
std::string refusal(const std::string& call, RTC::ReturnCode_t rc);

}  // namespace rtctool

#endif
