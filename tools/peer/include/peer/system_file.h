// System files: a whole system of components as YAML. A file names its
// components (each by its naming path, or to be created by a manager from a
// type, optionally after loading a module), their configuration (values per
// configuration set, and the active set), the connections between their
// data ports with the connector properties, and the order of activation:
//
//   naming: 127.0.0.1:2809          # for paths without the leading /host
//   components:
//     - name: ctrl                  # the file's own name for it
//       path: "%h.host_cxt/Tabrimon_controller0.rtc"   # %h: this host's name
//       active_set: default
//       configuration: {default: {str_model_file: Tabrimon.urdf}}
//     - name: probe
//       manager: "%h.host_cxt/manager.mgr"
//       module: TestProbe.so        # loaded when the type is unknown
//       type: Probe
//       instance: Probe7            # the instance name it is created with
//   connections:
//     - {from: ctrl:q_ref_out, to: probe:q_ref_in, subscription: flush,
//        policy: all, rate: 100, buffer: 1024, name: loop}
//   activation: [ctrl, probe]
//
// A component may also live in a module host that up starts for the file:
// "process: loop" (with module, type and instance) creates it in the rtcd
// named loop, whose manager is bound as "%h.host_cxt/loop.mgr"; every
// component of one process name shares that process. The processes run in
// the file's working folder, "folder:" (relative to the file's own folder,
// which is the default), with the folders of "module_path" (relative to
// the file's folder) before the project's own modules in their load path.
// A created component may carry its own execution
// context type and rate ("context: SynchExtTriggerEC", "rate: 1000") over
// its manager's shared setting.
// A component may also carry `position: [x, y]`, its place on the console's
// diagram.
//
// parseSystem() checks everything that can be checked without the running
// system and throws SystemFileError listing every fault it finds, each as
// "<file>:<line>: <what is wrong>", so that nothing is changed for a bad
// file. A file larger than kMaxSystemFileBytes is refused unread.
#ifndef PEER_SYSTEM_FILE_H
#define PEER_SYSTEM_FILE_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <peer/connection.h>
#include <peer/failure.h>

namespace peer {

// A system file of a few thousand components is well under this.
constexpr std::size_t kMaxSystemFileBytes = 1024 * 1024;

using Settings = std::vector<std::pair<std::string, std::string>>;

struct SystemComponent {
  std::string name;
  int line = 0;
  std::string path;  // as written; empty for a created component
  std::string manager;
  std::string module;
  std::string type;
  std::string instance;
  std::vector<std::pair<std::string, Settings>> sets;  // set name, its values
  std::string activeSet;
  std::string process;      // the module host it lives in; its manager is `manager`
  std::string contextType;  // its own execution context type, or "" for the manager's
  double contextRate = 0;   // its own context's rate (Hz), or 0 for the manager's
  // Where the console's diagram shows it, [x, y]; empty when the file says
  // nothing. Bringing a system up leaves it alone.
  std::vector<double> position;
  bool created() const { return !manager.empty(); }
  // The create argument: "<type>?instance_name=<instance>", and the context
  // settings when it has its own.
  std::string createArgument() const;
};

struct SystemConnection {
  int line = 0;
  std::string name;
  std::string from;  // component name
  std::string fromPort;
  std::string to;
  std::string toPort;
  std::string subscription = "flush";
  std::string policy;
  double rate = 0;
  int buffer = 0;

  // "a:out -> b:in", as messages and plans name the connection.
  std::string text() const;
  // The connection request (its name stays empty when the file gives none,
  // so that pushConnect names it by its ports).
  PushOptions options() const;
};

struct SystemFile {
  std::string label;  // the file name, for messages
  std::string naming;
  std::vector<SystemComponent> components;
  std::vector<SystemConnection> connections;
  std::vector<std::string> activation;
  // The working folder of its processes: as the file gives it, resolved
  // against the file's folder by readSystemFile (parseSystem leaves a
  // relative folder relative to the current one); "." when not given.
  std::string folder = ".";
  // Folders its processes load modules from before the project's own, as
  // given and then resolved like the folder.
  std::vector<std::string> modulePath;

  const SystemComponent* find(const std::string& name) const;
  // The names of its processes, each once, in the order of the components.
  std::vector<std::string> processes() const;
  // An absolute naming path (or a corbaloc / IOR, unchanged): %h replaced by
  // this host's name, a relative path put under the file's naming service.
  std::string resolve(const std::string& path) const;
};

// One fault of a system file, or of the running system measured against it,
// at the line of the file's entry concerned (0: the file as a whole).
struct Problem {
  int line = 0;
  std::string what;
};

// "<file>:<line>: <what>" (or "<file>: <what>" for line 0).
std::string problemText(const std::string& file, const Problem& problem);

// Every fault found, the message one problemText line per fault.
class SystemFileError : public Failure {
 public:
  SystemFileError(const std::string& file, std::vector<Problem> problems);
  const std::vector<Problem>& problems() const { return problems_; }

 private:
  std::vector<Problem> problems_;
};

// naming, when given, takes the place of the file's naming entry.
SystemFile parseSystem(const std::string& text, const std::string& label,
                       const std::string& naming = "");
SystemFile readSystemFile(const std::string& path, const std::string& naming = "");
std::string formatSystem(const SystemFile& system);

}  // namespace peer

#endif
