// A manager reached from outside: by its naming path
// ("/<naming host>[:<port>]/<host>.host_cxt/manager.mgr"), or directly by a
// corbaloc ("corbaloc:iiop:<host>:<port>/manager") or an IOR. Lookups that
// fail throw Failure. componentPath() gives the naming path under which a
// manager's new component is bound, from the manager's naming formats;
// findInstance() finds one of its components by instance name.
#ifndef PEER_MANAGER_H
#define PEER_MANAGER_H

#include <string>

#include <rtm/idl/ManagerSkel.h>

#include <peer/rtpath.h>

namespace peer {

struct ManagerRef {
  RTM::Manager_var ref;
  std::string label;   // as the user gave it
  std::string naming;  // "<host>:<port>" of the naming service it was found in, or ""
};

ManagerRef resolveManager(CORBA::ORB_ptr orb, const std::string& text);

// "/<naming host:port>/<host>.host_cxt/<instance>.rtc" for the component
// with this profile, as the manager binds it (its first naming format).
std::string componentPath(const ManagerRef& mgr, const RTC::ComponentProfile& profile);

// The manager's component of that instance name; nil when it has none.
RTC::RTObject_ptr findInstance(const ManagerRef& mgr, const std::string& instance);

// Whether the manager has a factory of that type (implementation id).
bool hasFactory(const ManagerRef& mgr, const std::string& type);

}  // namespace peer

#endif
