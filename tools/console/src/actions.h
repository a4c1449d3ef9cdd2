// What the page asks the console to do to the system, each the operation of
// the matching rtc verb on the peer library, refused with its message:
// activate, deactivate, reset (in one owned context), exit; connect two
// data ports, disconnect one connector; read a component's configuration,
// change a parameter, make a set active; set an execution context's rate;
// save the answering components as a system file (in the console's systems
// folder, a name ending in .yaml) with their places on the diagram; and the
// managers' and system files' requests (manager_actions.h, system_files.h).
// A request is JSON {"op": ..., ...}; run() returns the reply's data or
// throws Failure with the refusal. With readOnly every request that changes
// the system is refused (saving a file is not such a change). Each change is logged on standard
// error with what it changed. run() makes calls on peers: it runs on a worker, never on the
// server's thread. Stateless apart from its settings: safe from every thread.
#ifndef CONSOLE_ACTIONS_H
#define CONSOLE_ACTIONS_H

#include <nlohmann/json.hpp>
#include <omniORB4/CORBA.h>

#include "manager_actions.h"
#include "system_files.h"

namespace console {

class SystemWatch;

class Actions {
 public:
  Actions(CORBA::ORB_ptr orb, SystemWatch& watch, bool readOnly, SystemFiles& systems);

  // tell: messages for the page while the request runs (a system's steps).
  nlohmann::json run(const nlohmann::json& request,
                     const SystemFiles::Tell& tell = SystemFiles::Tell());
  // Whether the op changes the system (and so is refused read-only).
  static bool changes(const std::string& op);

 private:
  CORBA::ORB_var orb_;
  SystemWatch& watch_;
  bool readOnly_;
  ManagerActions managers_;
  SystemFiles& systems_;
};

}  // namespace console

#endif
