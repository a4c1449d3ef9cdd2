// What the system engine's up and down share (system_up.cpp,
// system_down.cpp): Run holds the file with the naming it is read with, the
// components of the file as found in the running system (Live), and the
// Result being written; it finds the components, their ports and their
// contexts, noting every fault as a Problem at the line of its entry. A
// component that failed to answer once is marked and asked nothing more.
#ifndef PEER_SRC_SYSTEM_RUN_H
#define PEER_SRC_SYSTEM_RUN_H

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <peer/component.h>
#include <peer/connection.h>
#include <peer/failure.h>
#include <peer/host_process.h>
#include <peer/manager.h>
#include <peer/naming.h>
#include <peer/nv.h>
#include <peer/system.h>

namespace peer {
namespace engine {

// One component of the file as found in the running system.
struct Live {
  const SystemComponent* spec = nullptr;
  std::string label;  // its path, or "<instance> of <manager>"
  RTC::RTObject_var ref;
  ManagerRef manager;  // created components only
  bool managerFound = false;
  // A lookup or a call failed (and was reported): nothing more is asked of it.
  bool failed = false;
  bool portsRead = false;
  std::vector<PortInfo> ports;

  bool exists() const { return !CORBA::is_nil(ref); }
  bool usable() const { return exists() && !failed; }
};

Step makeStep(StepKind kind, const std::string& component, const std::string& subject,
              const std::string& value, const std::string& was, const std::string& where, int line);

// Appends the step with the outcome of the call.
void attempt(std::vector<Step>& out, Step step, const std::function<void()>& call);

// Removes the connector from the port; Failure when the port refuses.
void disconnect(const PortInfo& port, const std::string& id, const std::string& what);

class Run {
 public:
  Run(CORBA::ORB_ptr orb, const SystemFile& system, const Options& options)
      : orb_(CORBA::ORB::_duplicate(orb)), system_(system), options_(options) {
    if (!options.naming.empty()) system_.naming = options.naming;
    result_.file = system.label;
  }

 protected:
  void problem(int line, const std::string& what) { result_.problems.push_back({line, what}); }
  // Tells the caller's watcher of a step that has run.
  void told(const Step& step) const {
    if (options_.onStep) options_.onStep(step);
  }

  Live& liveOf(const std::string& name) {
    for (Live& l : live_) {
      if (l.spec->name == name) return l;
    }
    throw Failure("no component " + name);
  }

  // Finds every component of the file. A component given by path that is
  // not bound is a problem when `needPaths` (up; down leaves it alone); one
  // that a manager creates and that it does not have stays nil. A manager
  // that cannot be reached is one problem, at its first component.
  void findAll(bool needPaths) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(options_.wait);
    std::map<std::string, std::pair<ManagerRef, std::string>> managers;  // by path: ref, failure
    for (const SystemComponent& c : system_.components) {
      Live l;
      l.spec = &c;
      if (c.created() && pending_.count(c.process) > 0) {
        // Its process is not running: to be created once it is.
        l.label = c.instance + " of " + system_.resolve(c.manager);
      } else if (c.created()) {
        const std::string where = system_.resolve(c.manager);
        auto found = managers.find(where);
        if (found == managers.end()) {
          std::pair<ManagerRef, std::string> entry;
          try {
            entry.first = resolveManager(orb_, where);
          } catch (const Failure& e) {
            entry.second = e.what();
            problem(c.line, "component " + c.name + ": " + e.what());
          }
          found = managers.emplace(where, entry).first;
        }
        l.label = c.instance + " of " + where;
        l.failed = !found->second.second.empty();
        if (!l.failed) {
          l.manager = found->second.first;
          l.managerFound = true;
          try {
            l.ref = findInstance(l.manager, c.instance);
          } catch (const Failure& e) {
            problem(c.line, "component " + c.name + ": " + e.what());
            l.failed = true;
          }
        }
      } else {
        RtPath path = parsePath(system_.resolve(c.path));
        l.label = path.text;
        try {
          const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
          l.ref = left > 0 ? awaitComponent(orb_, path, left) : resolveComponent(orb_, path);
        } catch (const NotBound& e) {
          if (needPaths) problem(c.line, e.what());
        } catch (const Failure& e) {
          problem(c.line, e.what());
          l.failed = true;
        }
      }
      live_.push_back(l);
    }
  }

  // The port of a component by its short or full name; nullptr, with the
  // problem noted, when it has none (at the connection's line) or does not
  // answer (at the component's line; it is then asked nothing more).
  const PortInfo* portOf(Live& l, const std::string& name, int line) {
    if (!l.portsRead) {
      try {
        RTC::ComponentProfile_var profile = remote(l.label + ": get_component_profile",
                                                   [&] { return l.ref->get_component_profile(); });
        for (CORBA::ULong i = 0; i < profile->port_profiles.length(); ++i) {
          const RTC::PortProfile& p = profile->port_profiles[i];
          PortInfo info;
          info.ref = RTC::PortService::_duplicate(p.port_ref);
          info.name = p.name.in();
          info.portType = nvString(p.properties, "port.port_type");
          info.dataType = dataTypeName(nvString(p.properties, "dataport.data_type"));
          l.ports.push_back(info);
        }
        l.portsRead = true;
      } catch (const Failure& e) {
        problem(l.spec->line, e.what());
        l.failed = true;
        return nullptr;
      }
    }
    std::string known;
    for (PortInfo& p : l.ports) {
      if (p.name == name || shortPortName(p.name) == name) {
        p.label = l.spec->name + ":" + shortPortName(p.name);
        return &p;
      }
      known += (known.empty() ? "" : ", ") + shortPortName(p.name);
    }
    problem(line, l.label + " has no port '" + name +
                      "' (its ports: " + (known.empty() ? "none" : known) + ")");
    return nullptr;
  }

  // The connectors that join the two ports; false, with the problem noted,
  // when `from` does not answer.
  bool between(const PortInfo& from, const PortInfo& to, int line,
               std::vector<RTC::ConnectorProfile>& found) {
    try {
      found = connectorsBetween(from.ref, to.ref, from.label);
      return true;
    } catch (const Failure& e) {
      problem(line, e.what());
      return false;
    }
  }

  // The component's first owned execution context.
  Context contextOf(const Live& l) {
    RTC::ExecutionContext_var ec = ownedContext(l.ref, 0, l.label);
    return Context(l.ref, ec, l.label);
  }

  // The line of the first component of the process, for its steps.
  int processLine(const std::string& name) const {
    for (const SystemComponent& c : system_.components) {
      if (c.process == name) return c.line;
    }
    return 0;
  }

  // Whether the manager of the file's process answers.
  bool processRuns(const std::string& name) {
    try {
      resolveManager(orb_, system_.resolve(hostManagerPath(name)));
      return true;
    } catch (const Failure&) {
      return false;
    }
  }

  CORBA::ORB_var orb_;
  SystemFile system_;
  Options options_;
  std::vector<Live> live_;
  Result result_;
  std::set<std::string> pending_;  // processes not running (up: in a dry run)
};

}  // namespace engine
}  // namespace peer

#endif
