// A manager reached from outside: by its naming path
// ("/<naming host>[:<port>]/<host>.host_cxt/manager.mgr"), or directly by a
// corbaloc ("corbaloc:iiop:<host>:<port>/manager") or an IOR. Lookups that
// fail throw Failure. componentPath() gives the naming path under which a
// manager's new component is bound, from the manager's naming formats;
// findInstance() finds one of its components by instance name.
//
// The operations of a remote manager, worded once for every tool that
// drives one: its modules (loaded, loadable), factories, components and
// slaves listed; a module loaded from its load path and unloaded; a
// component created from a factory ("<type>[?key=value&...]") and deleted.
// Each refusal throws Failure saying what was refused and why, ending with
// the call and the return code the manager gave ("load_module returned
// BAD_PARAMETER").
#ifndef PEER_MANAGER_H
#define PEER_MANAGER_H

#include <string>
#include <utility>
#include <vector>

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

// "<call> returned <code name>".
std::string refusal(const std::string& call, RTC::ReturnCode_t rc);

struct ModuleEntry {
  std::string name;    // loaded: the file path; loadable: the module's file name
  std::string detail;  // loaded: the init function; loadable: the file path
};

struct ComponentEntry {
  std::string instance;
  std::string type;
};

// Each list sorted by name.
std::vector<ModuleEntry> loadedModules(const ManagerRef& mgr);
std::vector<ModuleEntry> loadableModules(const ManagerRef& mgr);
// Each factory's properties, implementation_id first among them as the manager gives them.
std::vector<std::vector<std::pair<std::string, std::string>>> factoryProfiles(
    const ManagerRef& mgr);
std::vector<ComponentEntry> componentList(const ManagerRef& mgr);
// The manager's slaves, each labelled by its instance name (its IOR when it does not say).
std::vector<ManagerRef> slaveManagers(CORBA::ORB_ptr orb, const ManagerRef& mgr);
// The manager's instance name, from its profile.
std::string managerName(const ManagerRef& mgr);

// init: the module's init function, "" for the manager's default.
void loadModule(const ManagerRef& mgr, const std::string& file, const std::string& init);
void unloadModule(const ManagerRef& mgr, const std::string& file);
// Returns the new component's naming path (componentPath()).
std::string createComponent(const ManagerRef& mgr, const std::string& spec);
void deleteComponent(const ManagerRef& mgr, const std::string& instance);

}  // namespace peer

#endif
