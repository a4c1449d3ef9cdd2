// up: the plan of what the running system lacks, checked before anything
// changes, run in order, and taken back when a change fails.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include <rtm/idl/SDOPackageSkel.h>

#include <peer/numbers.h>
#include <peer/nv.h>

#include "system_run.h"

namespace peer {
namespace engine {
namespace {

// How long the undo of an activation waits for it to take effect.
constexpr double kActivationWait = 2.0;

// A change and how to take it back. run() carries out the steps it owns
// (indices in Result::steps) and throws Failure; it may mark some of them
// done itself before it fails. undo() takes back what run() did, its own
// state telling how far it came, appending one Step per call made.
struct Action {
  // Indices rather than pointers, because the vector of steps may move its elements as it grows.
  std::vector<std::size_t> steps;
  std::function<void()> run;
  // Empty when there is nothing to take back, as for a loaded module; the undo then skips the
  // action.
  std::function<void(std::vector<Step>&)> undo;
  // Set before run() is called, so an action that failed halfway is undone too.
  bool started = false;
};

// Whether a connector has the properties the file asks for.
bool sameNumber(const std::string& text, double wanted) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // Compares as numbers, so "10" and "10.0" both equal 10, while "10 Hz" fails because text is
  // left after the number, and an empty property never matches.
  return !text.empty() && *end == '\0' && value == wanted;
}

// An empty policy, or a rate or buffer of 0, means the file makes no demand, and whatever the
// connector has is accepted. The subscription type is compared in every case.
bool matches(const RTC::ConnectorProfile& connector, const SystemConnection& c) {
  const SDOPackage::NVList& p = connector.properties;
  if (nvString(p, "dataport.subscription_type") != c.subscription) return false;
  if (!c.policy.empty() && nvString(p, "dataport.publisher.push_policy") != c.policy) return false;
  if (c.rate > 0 && !sameNumber(nvString(p, "dataport.publisher.push_rate"), c.rate)) return false;
  if (c.buffer > 0 && !sameNumber(nvString(p, "dataport.buffer.length"), c.buffer)) return false;
  return true;
}

// The connector as it was asked for, to make it again: its name, id, ports
// and request properties, without what the ports added for the transport.
RTC::ConnectorProfile asRequested(const RTC::ConnectorProfile& connector) {
  RTC::ConnectorProfile profile;
  profile.name = connector.name;
  profile.connector_id = connector.connector_id;
  profile.ports = connector.ports;
  for (CORBA::ULong i = 0; i < connector.properties.length(); ++i) {
    const char* name = connector.properties[i].name.in();
    // The prefix is 19 characters long, so compare() returns 0 for exactly the names that begin
    // with it.
    if (std::string(name).compare(0, 19, "dataport.corba_cdr.") == 0) continue;
    // A CORBA sequence has no append: its length is raised by one, then the new last element is
    // assigned.
    CORBA::ULong n = profile.properties.length();
    profile.properties.length(n + 1);
    profile.properties[n] = connector.properties[i];
  }
  return profile;
}

// Asks for the connector again under its old id, which asRequested carries over. A refusal becomes
// a Failure, so that attempt can record it on the Restore step.
void reconnect(const PortInfo& port, const RTC::ConnectorProfile& old, const std::string& what) {
  RTC::ConnectorProfile profile = asRequested(old);
  RTC::ReturnCode_t rc =
      remote(port.label + ": connect", [&] { return port.ref->connect(profile); });
  if (rc != RTC::RTC_OK) {
    throw Failure("restoring " + what + " (" + std::string(old.connector_id.in()) +
                  ") failed: " + returnCodeName(rc));
  }
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Brings the running system to what the file describes. Planning fills Result::steps and, beside
// it, actions_ with closures that refer to those steps by index; execute runs the closures in
// order and undo walks them backwards. Closures share their progress through shared_ptr state, so
// an undo knows how far its run came.
class Up : public Run {
 public:
  using Run::Run;

  // Hosts come first because the plan needs their managers to answer. Whatever fails later, the
  // hosts started here are ended last, after runPlan has taken back its own changes. A dry run
  // starts none and so has none to end.
  Result run() {
    startProcesses();
    if (result_.ok()) runPlan();
    if (!result_.ok() && !options_.dryRun) endStarted();
    return result_;
  }

  // A host started by this run, with the manager reference through which endHost ends it.
  struct Started {
    std::string name;
    ManagerRef manager;
  };

  // Starts the hosts of the file's processes that do not answer yet, one
  // after the other, each once its manager answers.
  void startProcesses() {
    for (const std::string& name : system_.processes()) {
      // A process that already answers is left alone and never enters started_, so a failed run
      // does not end it.
      if (processRuns(name)) continue;
      Step start =
          makeStep(StepKind::StartProcess, "", name, "", "", system_.folder, processLine(name));
      if (options_.dryRun) {
        result_.steps.push_back(start);
        // Marks the process as missing, so that findAll does not try to reach its manager and
        // planCreation lists steps without actions.
        pending_.insert(name);
        continue;
      }
      HostProcess process{name, system_.folder, system_.naming, system_.modulePath};
      // Added after the file's own directories, which therefore keep their place at the front of
      // the list.
      for (const std::string& dir : defaultModulePath()) process.modulePath.push_back(dir);
      const std::string path = system_.resolve(hostManagerPath(name));
      attempt(result_.steps, start, [&] {
        const pid_t pid = startHost(process);
        // The entry is made only once awaitHost has returned, since endStarted needs the manager
        // it delivers.
        started_.push_back({name, awaitHost(orb_, path, pid, process, options_.hostWait)});
      });
      told(result_.steps.back());
      // Later processes are not tried after a failure; the step just appended carries the reason.
      if (result_.steps.back().outcome == Outcome::Failed) return;
    }
  }

  // Ends the hosts this run started, the latest first.
  void endStarted() {
    for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
      Step end = makeStep(StepKind::EndProcess, "", it->name, "", "", it->manager.label,
                          processLine(it->name));
      // attempt records a host that will not end and lets the loop go on to the others.
      attempt(result_.undo, end, [&] { endHost(it->manager, options_.hostWait); });
      told(result_.undo.back());
    }
  }

  // Plans everything, then changes things in two stages: creation, then wiring. Wiring is planned
  // twice when components are created, because the ports and configuration of a new component can
  // be read only after it exists.
  Result runPlan() {
    findAll(true);
    planCreation();
    // The creation actions are set aside so that planWiring fills an empty list, and each stage
    // can be executed and undone on its own.
    std::vector<Action> created = std::move(actions_);
    actions_.clear();
    // Creation steps occupy the indices below this count, which the created actions refer to.
    const std::size_t creations = result_.steps.size();
    planWiring();
    // The first wiring plan also serves as a check: a wrong port or parameter on an existing
    // component stops the run here, before any component is created or connected.
    if (!result_.problems.empty() || options_.dryRun) return result_;

    if (!execute(created)) return undo(created);
    if (!created.empty()) {
      // The components made now are checked before anything is connected,
      // and the rest of the plan is made again from what they are.
      result_.steps.resize(creations);
      actions_.clear();
      planWiring();
      // Faults that only the new components could reveal surface here; nothing is wired yet, so
      // deleting those components is enough.
      if (!result_.problems.empty()) return undo(created);
    }
    std::vector<Action> wiring = std::move(actions_);
    if (!execute(wiring)) {
      // Wiring goes back before creation, the reverse of how it was made, so connectors are
      // removed while the components they join still exist.
      undo(wiring);
      return undo(created);
    }
    return result_;
  }

 private:
  // Returns the index by which an action finds its step again after the list has grown.
  std::size_t addStep(Step step) {
    result_.steps.push_back(step);
    return result_.steps.size() - 1;
  }

  void addAction(std::vector<std::size_t> steps, std::function<void()> run,
                 std::function<void(std::vector<Step>&)> undo) {
    Action a;
    a.steps = std::move(steps);
    a.run = std::move(run);
    a.undo = std::move(undo);
    actions_.push_back(std::move(a));
  }

  Step& step(std::size_t index) { return result_.steps[index]; }

  // Runs the actions in order; at the first failure the step concerned is
  // marked failed with the reason, the rest stay planned, and false.
  bool execute(std::vector<Action>& actions) {
    for (Action& a : actions) {
      // Set ahead of the call, because a run that throws may already have changed something that
      // its undo must take back.
      a.started = true;
      try {
        a.run();
        for (std::size_t i : a.steps) step(i).outcome = Outcome::Done;
        for (std::size_t i : a.steps) told(step(i));
      } catch (const Failure& e) {
        // Suppose the action owns steps 4, 5 and 6 and run() marked 4 done before throwing. Step 4
        // is told as done, 5 becomes failed with the reason, and the break leaves 6 planned.
        for (std::size_t i : a.steps) {
          if (step(i).outcome == Outcome::Done) told(step(i));
          if (step(i).outcome == Outcome::Planned) {
            step(i).outcome = Outcome::Failed;
            step(i).error = e.what();
            told(step(i));
            break;
          }
        }
        return false;
      }
    }
    return true;
  }

  // Takes back what the started actions did, the latest first.
  Result undo(std::vector<Action>& actions) {
    for (auto a = actions.rbegin(); a != actions.rend(); ++a) {
      if (!a->started || !a->undo) continue;
      // The undo list may already hold steps of other actions; only those appended from this
      // position on are passed to the watcher.
      const std::size_t before = result_.undo.size();
      a->undo(result_.undo);
      for (std::size_t i = before; i < result_.undo.size(); ++i) told(result_.undo[i]);
    }
    return result_;
  }

  // Whether the manager can make the component: it has a factory of the
  // type, or a loadable module that may bring it: one that a component of
  // the file on the same manager names, or one named after the type.
  bool creatable(const Live& l, bool& known) {
    // The return value says whether creation may be tried, while `known` says whether the factory
    // is already there, so that planCreation can leave out the module load. A failing remote call
    // passes through to the caller as a Failure.
    const SystemComponent& c = *l.spec;
    known = hasFactory(l.manager, c.type);
    if (known) return true;
    std::vector<std::string> modules = {c.type + ".so"};
    for (const SystemComponent& other : system_.components) {
      // Managers are compared as the file writes them, before resolving. The component's own
      // module is included, since the loop also visits the component itself.
      if (other.manager == c.manager && !other.module.empty()) modules.push_back(other.module);
    }
    RTM::ModuleProfileList_var loadable = remote(l.manager.label + ": get_loadable_modules", [&] {
      return l.manager.ref->get_loadable_modules();
    });
    for (CORBA::ULong i = 0; i < loadable->length(); ++i) {
      std::string name = nvString(loadable[i].properties, "module_file_name");
      if (std::find(modules.begin(), modules.end(), name) != modules.end()) return true;
    }
    problem(c.line, l.manager.label + " has no factory of type " + c.type +
                        " and none of the modules " + joined(modules) + " in its load path");
    return false;
  }

  void planCreation() {
    // Several components may name one module; insert() reports true only the first time for a
    // manager, so the module gets one load step there.
    std::set<std::pair<std::string, std::string>> loads;  // manager, module
    for (Live& l : live_) {
      const SystemComponent& c = *l.spec;
      // Leaves out components already running, those whose lookup failed and was reported, and
      // those given by path, which no manager is asked to create.
      if (l.exists() || l.failed || !c.created()) continue;
      if (pending_.count(c.process) > 0) {
        // In the host still to be started: its module loaded, then made.
        const std::string where = system_.resolve(c.manager);
        if (!c.module.empty() && loads.insert({where, c.module}).second) {
          addStep(makeStep(StepKind::LoadModule, c.name, c.module, "", "", where, c.line));
        }
        addStep(makeStep(StepKind::Create, c.name, c.instance, "", "", where, c.line));
        continue;
      }
      bool known = false;
      try {
        // A false return has already noted its problem; the loop goes on so that one pass reports
        // the faults of every component.
        if (!creatable(l, known)) continue;
      } catch (const Failure& e) {
        problem(c.line, e.what());
        continue;
      }
      // Without a module in the file no load step is planned even if the factory is missing;
      // creation is then attempted with the module named after the type merely seen in the load
      // path.
      if (!known && !c.module.empty() && loads.insert({l.manager.label, c.module}).second) {
        Step load =
            makeStep(StepKind::LoadModule, c.name, c.module, "", "", l.manager.label, c.line);
        // The closures run after this loop has finished, so they hold copies of the manager and
        // module name rather than references to locals.
        const ManagerRef manager = l.manager;
        const std::string module = c.module;
        addAction(
            {addStep(load)},
            [manager, module] {
              RTC::ReturnCode_t rc = remote(manager.label + ": load_module", [&] {
                return manager.ref->load_module(module.c_str(), "");
              });
              if (rc != RTC::RTC_OK) {
                throw Failure(manager.label + " cannot load module " + module +
                              "; load_module returned " + returnCodeName(rc));
              }
            },
            nullptr);
      }
      Step create = makeStep(StepKind::Create, c.name, c.instance, "", "", l.manager.label, c.line);
      // The pointer stays valid because live_ grows only in findAll, which has finished before
      // planning starts.
      Live* target = &l;
      // run and undo are separate closures; the shared flag lets undo see whether run really made
      // the component.
      auto made = std::make_shared<bool>(false);
      addAction(
          {addStep(create)},
          [target, made] {
            const SystemComponent& s = *target->spec;
            const std::string args = s.createArgument();
            // Stored in the Live entry itself, so that the second planWiring finds the component
            // as existing and checks its real ports and sets.
            target->ref = remote(target->manager.label + ": create_component", [&] {
              return target->manager.ref->create_component(args.c_str());
            });
            if (CORBA::is_nil(target->ref)) {
              throw Failure(target->manager.label + " made no component for '" + args + "'");
            }
            *made = true;
          },
          [target, made](std::vector<Step>& out) {
            if (!*made) return;
            const SystemComponent& s = *target->spec;
            Step del = makeStep(StepKind::Delete, s.name, s.instance, "", "", target->manager.label,
                                s.line);
            attempt(out, del, [&] {
              RTC::ReturnCode_t rc = remote(target->manager.label + ": delete_component", [&] {
                return target->manager.ref->delete_component(s.instance.c_str());
              });
              if (rc != RTC::RTC_OK) {
                throw Failure("deleting " + target->label + " failed: " + returnCodeName(rc));
              }
              // Reached only when the deletion succeeded; the entry then counts as not existing
              // again.
              target->ref = RTC::RTObject::_nil();
            });
          });
    }
  }

  // Connections, configuration and activation: for components that exist,
  // checked and planned with actions; for those still to be created (a dry
  // run) the steps they will take, without actions.
  void planWiring() {
    // The order here is the order of execution: connections, then configuration, then activation,
    // so a component starts only after it is wired and configured.
    for (const SystemConnection& c : system_.connections) planConnection(c);
    for (Live& l : live_) {
      if (l.usable()) {
        planConfiguration(l);
      } else if (!l.failed) {
        // Neither usable nor failed means not created yet. Failed ones get no steps, as their
        // problem is already noted.
        predictConfiguration(l);
      }
    }
    for (const std::string& name : system_.activation) planActivation(liveOf(name));
  }

  void planConnection(const SystemConnection& c) {
    Live& from = liveOf(c.from);
    Live& to = liveOf(c.to);
    // The fault was reported when the component failed; a second problem at the connection would
    // only repeat it.
    if (from.failed || to.failed) return;
    Step connect = makeStep(StepKind::Connect, "", c.text(), "", "", "", c.line);
    // An existing end is checked even if the other is still to be created, so a wrong port name
    // shows up before anything changes.
    const PortInfo* a = from.exists() ? portOf(from, c.fromPort, c.line) : nullptr;
    const PortInfo* b = to.exists() ? portOf(to, c.toPort, c.line) : nullptr;
    if (!from.exists() || !to.exists()) {
      addStep(connect);
      return;
    }
    if (a == nullptr || b == nullptr) return;
    std::string why = pairProblem(*a, *b);
    if (!why.empty()) {
      problem(c.line, why);
      return;
    }
    std::vector<RTC::ConnectorProfile> existing;
    if (!between(*a, *b, c.line, existing)) return;
    // The first connector that satisfies the file is kept, and only the others of the pair are
    // removed.
    auto kept = std::find_if(existing.begin(), existing.end(),
                             [&](const RTC::ConnectorProfile& p) { return matches(p, c); });
    // Copies for the closures, which thereby do not depend on the port lists inside live_.
    const PortInfo from_port = *a;
    const PortInfo to_port = *b;
    const std::string what = c.text();
    if (kept != existing.end()) {
      // Connected as the file says; a second connector of the pair goes.
      for (auto p = existing.begin(); p != existing.end(); ++p) {
        if (p == kept) continue;
        const RTC::ConnectorProfile old = *p;
        Step extra =
            makeStep(StepKind::Disconnect, "", what, old.connector_id.in(), "", "", c.line);
        // Turns true only after the port accepted the removal; otherwise the undo would try to
        // restore a connector that is still there.
        auto removed = std::make_shared<bool>(false);
        addAction(
            {addStep(extra)},
            [from_port, old, what, removed] {
              disconnect(from_port, old.connector_id.in(), what);
              *removed = true;
            },
            [from_port, old, what, removed, line = c.line](std::vector<Step>& out) {
              if (!*removed) return;
              Step back =
                  makeStep(StepKind::Restore, "", what, old.connector_id.in(), "", "", line);
              attempt(out, back, [&] { reconnect(from_port, old, what); });
            });
      }
      return;
    }
    std::vector<std::string> ids;
    for (const RTC::ConnectorProfile& p : existing) ids.push_back(p.connector_id.in());
    if (!ids.empty()) {
      // No existing connector fits, so all of them make way for one new connector, and the step
      // lists their ids as the previous value.
      connect.kind = StepKind::Replace;
      connect.was = joined(ids);
    }
    // What the run did, for the undo: the connectors removed so far and the
    // id of the new one.
    struct Done {
      std::size_t removed = 0;
      std::string made;
    };
    auto done = std::make_shared<Done>();
    const PushOptions options = c.options();
    const std::size_t index = addStep(connect);
    Result* result = &result_;
    addAction(
        {index},
        [from_port, to_port, existing, what, options, done, index, result] {
          // Old connectors go before the new one is made, and each success is counted at once. If
          // the second of three is refused, `removed` is 1 and the undo restores only existing[0].
          for (const RTC::ConnectorProfile& p : existing) {
            disconnect(from_port, p.connector_id.in(), what);
            ++done->removed;
          }
          RTC::ConnectorProfile made = pushConnect(from_port, to_port, options);
          done->made = made.connector_id.in();
          // The id is known only now, so it is written into the step through its index.
          result->steps[index].value = done->made;
        },
        [from_port, existing, what, done, line = c.line](std::vector<Step>& out) {
          // Mirrors the run: the new connector is removed first, then the old ones come back. An
          // empty id means the run never got as far as connecting.
          if (!done->made.empty()) {
            Step back = makeStep(StepKind::Disconnect, "", what, done->made, "", "", line);
            attempt(out, back, [&] { disconnect(from_port, done->made, what); });
          }
          for (std::size_t i = 0; i < done->removed; ++i) {
            const RTC::ConnectorProfile& old = existing[i];
            Step back = makeStep(StepKind::Restore, "", what, old.connector_id.in(), "", "", line);
            attempt(out, back, [&] { reconnect(from_port, old, what); });
          }
        });
  }

  // A component not yet created has no values to compare with, so each value in the file gets a
  // step, with no previous value. Once it exists, planConfiguration lists only real differences.
  void predictConfiguration(const Live& l) {
    const SystemComponent& c = *l.spec;
    for (const auto& set : c.sets) {
      for (const auto& kv : set.second) {
        addStep(makeStep(StepKind::Configure, c.name, set.first + "." + kv.first, kv.second, "", "",
                         c.line));
      }
    }
    if (!c.activeSet.empty()) {
      addStep(makeStep(StepKind::ActivateSet, c.name, c.activeSet, "", "", "", c.line));
    }
  }

  void planConfiguration(Live& l) {
    const SystemComponent& c = *l.spec;
    if (c.sets.empty() && c.activeSet.empty()) return;
    SDOPackage::Configuration_var config;
    SDOPackage::ConfigurationSetList_var sets;
    std::string active;
    try {
      config = remote(l.label + ": get_configuration", [&] { return l.ref->get_configuration(); });
      if (CORBA::is_nil(config)) throw Failure(l.label + " has no configuration interface");
      sets = remote(l.label + ": get_configuration_sets",
                    [&] { return config->get_configuration_sets(); });
      active = remote(l.label + ": get_active_configuration_set",
                      [&] { return activeConfigurationSet(config); });
    } catch (const Failure& e) {
      problem(c.line, e.what());
      return;
    }
    const std::size_t before = result_.problems.size();
    // If the file names no active set, the current one stays wanted, which lets a change to its
    // values trigger a new activation below.
    const std::string wanted = c.activeSet.empty() ? active : c.activeSet;
    // Returns a pointer into `sets`, valid while that list lives in this method, and notes a
    // problem when the id is missing.
    auto findSet = [&](const std::string& id) -> SDOPackage::ConfigurationSet* {
      for (CORBA::ULong i = 0; i < sets->length(); ++i) {
        if (id == sets[i].id.in()) return &sets[i];
      }
      problem(c.line, l.label + " has no configuration set '" + id + "'");
      return nullptr;
    };
    // Called for its check alone: a wanted set that does not exist becomes a problem before
    // anything is planned.
    if (!wanted.empty()) findSet(wanted);
    // Each changed set as it is and as the file wants it, with its steps.
    struct Change {
      SDOPackage::ConfigurationSet before;
      SDOPackage::ConfigurationSet after;
      std::vector<Step> planned;
      std::vector<std::size_t> steps;  // the planned ones' indices in Result::steps
    };
    std::vector<Change> changes;
    for (const auto& fileSet : c.sets) {
      SDOPackage::ConfigurationSet* set = findSet(fileSet.first);
      if (set == nullptr) continue;
      Change change;
      // Two full copies: `before` stays untouched for the undo, while `after` receives the new
      // values and also keeps the parameters the file does not mention.
      change.before = *set;
      change.after = *set;
      for (const auto& kv : fileSet.second) {
        bool known = false;
        for (CORBA::ULong p = 0; p < set->configuration_data.length(); ++p) {
          if (kv.first != set->configuration_data[p].name.in()) continue;
          known = true;
          const std::string now = anyText(set->configuration_data[p].value);
          // Values are compared as text, so a set that already holds what the file wants yields no
          // step and no call.
          if (now != kv.second) {
            nvSet(change.after.configuration_data, kv.first.c_str(), kv.second);
            change.planned.push_back(makeStep(StepKind::Configure, c.name,
                                              fileSet.first + "." + kv.first, kv.second, now, "",
                                              c.line));
          }
        }
        if (!known) {
          problem(c.line, "configuration set '" + fileSet.first + "' of " + l.label +
                              " has no parameter '" + kv.first + "'");
        }
      }
      if (!change.planned.empty()) changes.push_back(change);
    }
    // One fault anywhere in the component's configuration drops all its changes; steps are added
    // only past this point, so none are left without an action.
    if (result_.problems.size() != before) return;
    for (Change& ch : changes) {
      for (const Step& planned : ch.planned) ch.steps.push_back(addStep(planned));
    }
    bool reapply = false;
    std::vector<std::size_t> owned;
    // Steps are gathered in the order the run carries them out: set by set, with the switch of the
    // active set last.
    for (const Change& ch : changes) {
      owned.insert(owned.end(), ch.steps.begin(), ch.steps.end());
      reapply = reapply || wanted == ch.after.id.in();
    }
    if (wanted != active) {
      owned.push_back(
          addStep(makeStep(StepKind::ActivateSet, c.name, wanted, "", active, "", c.line)));
    }
    if (owned.empty()) return;
    // If "default" is active and stays wanted, changing one of its values still sets this to true,
    // so the set is activated again; changing only another set does not.
    const bool activate = wanted != active || reapply;
    auto applied = std::make_shared<std::size_t>(0);
    auto switched = std::make_shared<bool>(false);
    const std::string label = l.label;
    Result* result = &result_;
    addAction(
        owned,
        [config, changes, wanted, activate, applied, switched, label, result] {
          for (const Change& ch : changes) {
            const std::string id = ch.after.id.in();
            bool done = remote(label + ": set_configuration_set_values",
                               [&] { return config->set_configuration_set_values(ch.after); });
            if (!done) throw Failure(label + " refused the values of set '" + id + "'");
            ++*applied;
            // Marked as each set succeeds, so that if a later set is refused, execute blames that
            // one and leaves these as done.
            for (std::size_t i : ch.steps) result->steps[i].outcome = Outcome::Done;
          }
          if (activate) {
            bool done = remote(label + ": activate_configuration_set",
                               [&] { return config->activate_configuration_set(wanted.c_str()); });
            if (!done)
              throw Failure(label + " did not activate configuration set '" + wanted + "'");
            *switched = true;
          }
        },
        [config, changes, wanted, active, applied, switched, label, name = c.name,
         line = c.line](std::vector<Step>& out) {
          auto activateSet = [&](const std::string& id) {
            bool done = remote(label + ": activate_configuration_set",
                               [&] { return config->activate_configuration_set(id.c_str()); });
            if (!done) throw Failure(label + " did not activate configuration set '" + id + "'");
          };
          // Each set's values back in one call (the active set applied
          // again, when it stays the active one), one step per value.
          for (std::size_t i = *applied; i-- > 0;) {
            const Change& ch = changes[i];
            const std::string id = ch.before.id.in();
            Step back = makeStep(StepKind::Configure, name, "", "", "", "", line);
            attempt(out, back, [&] {
              bool done = remote(label + ": set_configuration_set_values",
                                 [&] { return config->set_configuration_set_values(ch.before); });
              if (!done) throw Failure(label + " refused the values of set '" + id + "'");
              if (wanted == active && id == active) activateSet(active);
            });
            // The step just recorded serves as a template: it is taken off the list and copied
            // once per changed value, each copy carrying the outcome of the single call.
            const Step result = out.back();
            out.pop_back();
            // `after` began as a copy of `before`, so position p is taken to be the same parameter
            // in both. Unchanged parameters get no step.
            for (CORBA::ULong p = 0; p < ch.after.configuration_data.length(); ++p) {
              const std::string was = anyText(ch.before.configuration_data[p].value);
              if (anyText(ch.after.configuration_data[p].value) == was) continue;
              Step value = result;
              value.subject = id + "." + ch.after.configuration_data[p].name.in();
              value.value = was;
              out.push_back(value);
            }
          }
          // Returns to the earlier set only if the run really switched away from it; with no
          // earlier active set there is nothing to go back to.
          if (*switched && wanted != active && !active.empty()) {
            Step back = makeStep(StepKind::ActivateSet, name, active, "", "", "", line);
            attempt(out, back, [&] { activateSet(active); });
          }
        });
  }

  void planActivation(Live& l) {
    const SystemComponent& c = *l.spec;
    if (l.failed) return;
    Step activate = makeStep(StepKind::Activate, c.name, l.label, "", "", "", c.line);
    if (!l.exists()) {
      addStep(activate);
      return;
    }
    RTC::LifeCycleState state;
    std::shared_ptr<Context> context;
    try {
      context = std::make_shared<Context>(contextOf(l));
      // Read while planning, so a component that does not answer becomes a problem instead of a
      // failure in the middle of the run.
      state = context->state();
    } catch (const Failure& e) {
      problem(c.line, e.what());
      return;
    }
    // A component already active gets no action, so the undo never deactivates one that this run
    // did not activate.
    if (state == RTC::ACTIVE_STATE) return;
    const std::string label = l.label;
    auto requested = std::make_shared<bool>(false);
    addAction(
        {addStep(activate)},
        [context, state, label, requested] {
          RTC::ReturnCode_t rc = context->activate();
          if (rc != RTC::RTC_OK) {
            throw Failure("activating " + label + " failed: " + returnCodeName(rc) + " (it is " +
                          stateName(state) + ")");
          }
          *requested = true;
        },
        [context, label, requested, name = c.name, line = c.line](std::vector<Step>& out) {
          if (!*requested) return;
          Step back = makeStep(StepKind::Deactivate, name, label, "", "", "", line);
          attempt(out, back, [&] {
            // The activation takes effect at the context's next cycle.
            if (!waitForState(*context, RTC::ACTIVE_STATE, kActivationWait)) {
              throw Failure(label + " did not become active within " +
                            formatShortest(kActivationWait) + " s, so it stays as it is");
            }
            RTC::ReturnCode_t rc = context->deactivate();
            if (rc != RTC::RTC_OK) {
              throw Failure("deactivating " + label + " failed: " + returnCodeName(rc));
            }
          });
        });
  }

  // Filled by the planning methods and emptied by runPlan, which moves each stage into a list of
  // its own.
  std::vector<Action> actions_;
  std::vector<Started> started_;
};

}  // namespace
}  // namespace engine

// Each call builds a fresh Up, so no steps, actions or started hosts carry over from an earlier
// run.
Result up(CORBA::ORB_ptr orb, const SystemFile& system, const Options& options) {
  return engine::Up(orb, system, options).run();
}

}  // namespace peer
