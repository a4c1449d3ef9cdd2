// down: deactivation, disconnection and deletion of what a file brings
// up, going on past every failure.
#include "system_run.h"

namespace peer {
namespace engine {
namespace {

// Each helper looks at the live state first and makes a step only if there is something to do, so
// what is already down adds no step. The steps go through perform, which makes dry runs and real
// runs share the same checks.
class Down : public Run {
 public:
  using Run::Run;

  Result run() {
    // The components of a process that does not run are gone with it.
    for (const std::string& name : system_.processes()) {
      // Remembered in pending_ so that the last loop of run() does not try to end a process that
      // was not running at the start.
      if (!processRuns(name)) pending_.insert(name);
    }
    findAll(false);
    // Deactivation runs against the activation order: with A, B, C in the file, C stops first.
    // Connections are then cut while the components still exist, and processes end last, since
    // deleting a component needs its manager.
    for (auto it = system_.activation.rbegin(); it != system_.activation.rend(); ++it) {
      deactivate(liveOf(*it));
    }
    for (const SystemConnection& c : system_.connections) disconnectAll(c);
    for (Live& l : live_) remove(l);
    for (const std::string& name : system_.processes()) {
      if (pending_.count(name) == 0) end(name);
    }
    return result_;
  }

 private:
  // A planned step run now, or only recorded in a dry run. A failure is
  // the step's error; the component it concerns is asked nothing more.
  void perform(Step step, Live* concerned, const std::function<void()>& call) {
    if (options_.dryRun) {
      result_.steps.push_back(step);
      return;
    }
    attempt(result_.steps, step, call);
    told(result_.steps.back());
    // attempt has put the step, with its outcome, at the end of result_.steps; the local step is
    // not the one to read.
    if (result_.steps.back().outcome == Outcome::Failed && concerned != nullptr) {
      concerned->failed = true;
    }
  }

  void deactivate(Live& l) {
    const SystemComponent& c = *l.spec;
    if (!l.usable()) return;
    Step step = makeStep(StepKind::Deactivate, c.name, l.label, "", "", "", c.line);
    // contextOf and state() may fail before there is a step to perform, so such a failure is
    // recorded by hand below. This also holds in a dry run, which still asks for the state.
    try {
      Context context = contextOf(l);
      if (context.state() != RTC::ACTIVE_STATE) return;
      perform(step, &l, [&] {
        RTC::ReturnCode_t rc = context.deactivate();
        if (rc != RTC::RTC_OK) {
          throw Failure("deactivating " + l.label + " failed: " + returnCodeName(rc));
        }
      });
    } catch (const Failure& e) {
      step.outcome = Outcome::Failed;
      step.error = e.what();
      result_.steps.push_back(step);
      told(step);
      l.failed = true;
    }
  }

  void disconnectAll(const SystemConnection& c) {
    Live& from = liveOf(c.from);
    Live& to = liveOf(c.to);
    if (!from.usable() || !to.usable()) return;
    const PortInfo* a = portOf(from, c.fromPort, c.line);
    const PortInfo* b = portOf(to, c.toPort, c.line);
    if (a == nullptr || b == nullptr) return;
    std::vector<RTC::ConnectorProfile> existing;
    if (!between(*a, *b, c.line, existing)) return;
    // Two ports may be joined by several connectors; each gets its own step and is cut by its id.
    for (const RTC::ConnectorProfile& p : existing) {
      Step step = makeStep(StepKind::Disconnect, "", c.text(), "", "", "", c.line);
      const std::string id = p.connector_id.in();
      perform(step, nullptr, [&] { disconnect(*a, id, c.text()); });
    }
  }

  // Ends the file's process.
  void end(const std::string& name) {
    ManagerRef manager;
    try {
      manager = resolveManager(orb_, system_.resolve(hostManagerPath(name)));
    } catch (const Failure&) {
      return;  // ended meanwhile
    }
    Step step = makeStep(StepKind::EndProcess, "", name, "", "", manager.label, processLine(name));
    perform(step, nullptr, [&] { endHost(manager, options_.hostWait); });
  }

  void remove(Live& l) {
    const SystemComponent& c = *l.spec;
    // Only components created through a manager are deleted; one the file merely refers to by path
    // is left in place.
    if (!c.created() || !l.managerFound || !l.exists()) return;
    Step step = makeStep(StepKind::Delete, c.name, c.instance, "", "", l.manager.label, c.line);
    perform(step, &l, [&] {
      RTC::ReturnCode_t rc = remote(l.manager.label + ": delete_component", [&] {
        return l.manager.ref->delete_component(c.instance.c_str());
      });
      // delete_component reports refusal by its return code, so it is turned into a Failure here
      // to count as a failed step.
      if (rc != RTC::RTC_OK) {
        throw Failure("deleting " + l.label + " failed: " + returnCodeName(rc));
      }
    });
  }
};

}  // namespace
}  // namespace engine

Result down(CORBA::ORB_ptr orb, const SystemFile& system, const Options& options) {
  return engine::Down(orb, system, options).run();
}

}  // namespace peer
