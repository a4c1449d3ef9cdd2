// The system engine: brings the running system to what a system file says
// (up), takes down what the file brings up (down), and writes a running
// system as a file (save). It prints nothing: up and down return a Result,
// the typed account of what they found, planned, did and took back, which
// rtc prints and the console shows.
//
// up finds every component of the file (waiting up to Options::wait for
// those given by path), then checks what the running system can tell
// before anything changes: managers reachable, types creatable, ports
// present, each connection's pair one in-port and one out-port of the same
// data type, configuration sets and parameters present. Every fault is a
// Problem at the line of its entry, and with any of them up changes nothing.
// Otherwise the plan is a list of Steps in the order they run: load a
// module and create a component where one is missing, connect (or replace a
// connector with other properties), set the configuration values that
// differ and the active set, activate in order. With Options::dryRun the
// plan is returned unrun. Components that up creates are checked (ports,
// pairs, configuration) as soon as they exist, before any connection. When
// a step fails, the rest do not run and what this run changed is taken back
// in reverse order (a made connection removed, a replaced connector
// restored, configuration values and the active set put back, an activated
// component deactivated, a created component deleted): Result::undo.
//
// Before all that, up starts the module host of each process the file
// names that is not running yet (peer/host_process.h) and waits for its
// manager; a failure later ends the hosts this run started. down ends the
// file's processes last, after their components are deleted.
//
// down deactivates in reverse activation order, removes the connectors that
// join the file's port pairs and deletes the components the file creates.
// What is no longer bound in the naming service is left alone; a manager or
// component that does not answer is one Problem or one failed Step, and
// down goes on with the rest.
//
// Calls on peers go through the caller's ORB and its call time limits.
#ifndef PEER_SYSTEM_H
#define PEER_SYSTEM_H

#include <functional>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include <peer/system_file.h>

namespace peer {

enum class StepKind {
  LoadModule,   // subject: the module file; where: the manager
  Create,       // subject: the instance name; where: the manager
  Connect,      // subject: the connection ("a:out -> b:in"); value: the new connector id
  Replace,      // the same, replacing the connectors listed in `was`
  Restore,      // a connector removed by this run made again; value: its id
  Disconnect,   // subject: the connection; value: the connector id
  Configure,    // subject: "<set>.<parameter>"; value: the file's value; was: the one before
  ActivateSet,  // subject: the set; was: the set active before
  Activate,     // in the component's first owned execution context
  Deactivate,
  Delete,        // where: the manager
  StartProcess,  // subject: the process name; where: its working folder
  EndProcess,    // subject: the process name; where: its manager
};

// "load", "create", "connect", "replace", "restore", "disconnect", "set",
// "activate-set", "activate", "deactivate", "delete", "start", "end".
const char* stepKindName(StepKind kind);

enum class Outcome {
  Planned,  // not run (a dry run, or after a failed step)
  Done,
  Failed,  // `error` says why
};

struct Step {
  StepKind kind = StepKind::Connect;
  std::string component;  // the file's name of the component it acts on; "" for a connection
  std::string subject;
  std::string value;
  std::string was;
  std::string where;
  int line = 0;  // the line of the file's entry
  Outcome outcome = Outcome::Planned;
  std::string error;
};

// One line for the step: "created a (ProbeA)" when done, "create a
// (ProbeA)" when planned or failed.
std::string stepText(const Step& step);

struct Result {
  std::string file;               // the file's label, for messages
  std::vector<Problem> problems;  // faults found by the checks
  std::vector<Step> steps;        // the plan, each with its outcome, in order
  std::vector<Step> undo;         // what was taken back after a failure, in order

  // No problem and no failed step.
  bool ok() const;
  // The failure lines: every problem and every failed step ("<file>:<line>:
  // <what>") in the order of their lines, then every failed undo step.
  std::vector<std::string> failures() const;
};

struct Options {
  std::string naming;    // "host:port" in place of the file's naming entry
  bool dryRun = false;   // plan only; change nothing
  double wait = 0;       // seconds to wait for components given by path to appear
  double hostWait = 20;  // seconds a module host may take to start or to end
  // Told of each step as soon as it has run (done or failed), the steps
  // that take back a failed run among them, so that a watcher sees each
  // change as it happens; not called in a dry run.
  std::function<void(const Step&)> onStep;
};

Result up(CORBA::ORB_ptr orb, const SystemFile& system, const Options& options = Options());
Result down(CORBA::ORB_ptr orb, const SystemFile& system, const Options& options = Options());

// The components at these paths as a system file: each by its path and
// instance name, every configuration set and the active one, the
// connections among them with their properties, and the active ones as the
// activation order, so that save, down, up gives the same system back.
SystemFile save(CORBA::ORB_ptr orb, const std::vector<std::string>& paths,
                const std::string& label);

}  // namespace peer

#endif
