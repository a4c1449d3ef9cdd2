// The page's requests to managers, each the operation of `rtc mgr` on the
// peer library (peer/manager.h), so that the refusals read as rtc mgr words
// them: mgr-show lists a manager's modules (loaded and loadable),
// factories, components and slaves; mgr-load loads a module of its load
// path, mgr-create creates a component from a factory with its arguments,
// mgr-delete deletes one. A manager is named by its naming path, or by the
// IOR the console gave for a slave. Each change is logged on standard error
// with what it changed. Calls on peers: run on a worker. Stateless apart
// from its settings: safe from every thread.
#ifndef CONSOLE_MANAGER_ACTIONS_H
#define CONSOLE_MANAGER_ACTIONS_H

#include <string>

#include <nlohmann/json.hpp>
#include <omniORB4/CORBA.h>

namespace console {

class SystemWatch;

class ManagerActions {
 public:
  ManagerActions(CORBA::ORB_ptr orb, SystemWatch& watch);

  static bool handles(const std::string& op);
  static bool changes(const std::string& op) { return op != "mgr-show"; }
  nlohmann::json run(const std::string& op, const nlohmann::json& request);

 private:
  CORBA::ORB_var orb_;
  SystemWatch& watch_;
};

}  // namespace console

#endif
