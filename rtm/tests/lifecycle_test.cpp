// The component life cycle inside one process: a probe component driven by
// SynchExtTriggerEC ticks, so every pass is exact; the state machine's
// return codes; the error path; ExtTrig ticks; createComponent's argument
// grammar, instance numbering and when bound parameters take their
// configured values.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <rtm/Manager.h>
#include <rtm/NVUtil.h>
#include <rtm/RTObject.h>

#include "probe_component.h"
#include "testsupport/manager.h"
#include "testsupport/process.h"

namespace {

// Set once in SetUp() and removed in TearDown(). The manager gets paths into this folder as
// config_file options, so the folder has to stay until the last test has created its components.
std::string g_confDir;

// googletest runs SetUp() once before the first test and TearDown() after the last, so the tests
// share a single manager. A component or factory that a test leaves behind is still there for the
// next one, which is why the tests delete what they create.
class ManagerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Keeps a manager configuration named in the caller's environment from mixing its settings
    // with the options given below.
    unsetenv("RTC_MANAGER_CONFIG");
    g_confDir = testsupport::tempDir("lifecycle");
    testsupport::writeFile(g_confDir + "/timed.conf", "conf.default.gain: 2\n");
    testsupport::writeFile(g_confDir + "/fast.conf",
                           "conf.fast.gain: 5\nconfiguration.active_config: fast\n");
    // The options fix what the tests rely on. Components get a SynchExtTriggerEC unless their
    // create argument says otherwise, and the manager must survive the moments when a test has
    // deleted its last component. The two config_file keys apply by instance name: a Probe created
    // as Timed reads timed.conf, one created as Fast reads fast.conf.
    RTC::Manager* manager = testsupport::startManager(
        "lifecycle_test",
        {"-f", g_confDir + "/none.conf", "-o", "naming.enable: NO", "-o",
         "manager.shutdown_on_nortcs: NO", "-o", "exec_cxt.periodic.type: SynchExtTriggerEC", "-o",
         "Test.Timed.config_file: " + g_confDir + "/timed.conf", "-o",
         "Test.Fast.config_file: " + g_confDir + "/fast.conf"},
        true);
    probe::registerProbe(manager);
  }
  void TearDown() override {
    // The manager goes down first, so the configuration files outlive the components that were
    // given them.
    RTC::Manager::instance().shutdown();
    testsupport::removeTree(g_confDir);
  }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new ManagerEnvironment);

RTC::Manager& manager() { return RTC::Manager::instance(); }

// Registers the probe class under another name. The profile starts as a copy of probe_spec, so
// whatever is not overwritten here, such as the configuration parameters, stays as for Probe.
// type_name equals id, so unnamed instances are called id plus a number, for example Tagged0.
void registerFactory(const char* id, const char* vendor, const char* category,
                     const char* version) {
  coil::Properties profile(probe::probe_spec);
  profile.setProperty("implementation_id", id);
  profile.setProperty("type_name", id);
  profile.setProperty("vendor", vendor);
  profile.setProperty("category", category);
  profile.setProperty("version", version);
  manager().registerFactory(profile, RTC::Create<probe::Probe>, RTC::Delete<probe::Probe>);
}

// Takes the component's context 0 and narrows it to the interface that has tick(). _narrow returns
// a new reference that the caller owns, so callers keep it in a _var. It is nil for a context that
// does not offer this interface.
OpenRTM::ExtTrigExecutionContextService_ptr contextOf(RTC::RTObject_impl* comp) {
  RTC::ExecutionContext_var ec = comp->get_context(0);
  return OpenRTM::ExtTrigExecutionContextService::_narrow(ec);
}

// Returns a copy, so a list taken earlier does not grow with later callbacks. The lookup goes by
// instance name, which needs a live component; after a deletion the tests call probe::record()
// with the literal name instead.
std::vector<std::string> events(RTC::RTObject_impl* comp) {
  return probe::record(comp->getInstanceName()).events;
}

// The events after the first `from`.
std::vector<std::string> eventsSince(RTC::RTObject_impl* comp, size_t from) {
  // One local copy supplies both iterators, since two calls to events() would give iterators into
  // different vectors. The min() keeps the start inside the list: with 4 events, from = 2 gives
  // the last two and from = 7 gives an empty list.
  std::vector<std::string> all = events(comp);
  return std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end());
}

typedef std::vector<std::string> Events;

TEST(Lifecycle, CallbacksRunInOrderFromCreationToDestruction) {
  RTC::RTObject_impl* comp = manager().createComponent("Probe?instance_name=Life");
  ASSERT_NE(comp, nullptr);
  // Creation itself initializes the component and starts its context, so both events are there
  // before any tick.
  EXPECT_EQ(events(comp), (Events{"onInitialize", "onStartup"}));
  OpenRTM::ExtTrigExecutionContextService_var ec = contextOf(comp);
  RTC::RTObject_ptr ref = comp->getObjRef();
  EXPECT_EQ(ec->get_component_state(ref), RTC::INACTIVE_STATE);

  // RTC_OK means that the request was accepted. The transition waits for the next pass, so the
  // state read before the tick is still INACTIVE.
  EXPECT_EQ(ec->activate_component(ref), RTC::RTC_OK);
  EXPECT_EQ(ec->get_component_state(ref), RTC::INACTIVE_STATE) << "reports the current state";
  // Five ticks follow the activation request. The first runs onActivated alone, the second and
  // third run onExecute and onStateUpdate, the fourth runs onDeactivated, and the fifth finds an
  // inactive component and calls nothing.
  ec->tick();
  EXPECT_EQ(ec->get_component_state(ref), RTC::ACTIVE_STATE);
  ec->tick();
  ec->tick();
  EXPECT_EQ(ec->deactivate_component(ref), RTC::RTC_OK);
  ec->tick();
  EXPECT_EQ(ec->get_component_state(ref), RTC::INACTIVE_STATE);
  ec->tick();

  manager().deleteComponent(comp);
  // comp must not be used after deleteComponent(), so the record is fetched by name; it outlives
  // the component.
  probe::Record record = probe::record("Life");
  EXPECT_EQ(record.events,
            (Events{"onInitialize", "onStartup", "onActivated", "onExecute", "onStateUpdate",
                    "onExecute", "onStateUpdate", "onDeactivated", "onFinalize", "onShutdown"}));
  EXPECT_TRUE(record.destroyed);
  EXPECT_EQ(manager().getComponent("Life"), nullptr);
}

TEST(Lifecycle, ExitOfAnActiveComponentDeactivatesItFirst) {
  RTC::RTObject_impl* comp = manager().createComponent("Probe?instance_name=Leaver");
  ASSERT_NE(comp, nullptr);
  OpenRTM::ExtTrigExecutionContextService_var ec = contextOf(comp);
  ec->activate_component(comp->getObjRef());
  ec->tick();
  ec->tick();
  // Five events by now: onInitialize, onStartup, onActivated, onExecute and onStateUpdate. What
  // follows comes from the deletion alone, as no further tick is given: the exit performs the
  // deactivation itself.
  size_t before = events(comp).size();
  manager().deleteComponent(comp);
  probe::Record record = probe::record("Leaver");
  EXPECT_EQ(Events(record.events.begin() + before, record.events.end()),
            (Events{"onDeactivated", "onFinalize", "onShutdown"}));
  EXPECT_TRUE(record.destroyed);
}

TEST(Lifecycle, AFailingCallbackLeadsToErrorAndResetRecovers) {
  // One way to fail. An empty failing_pass means that the activation pass is itself the failing
  // one, so no extra tick is needed to provoke the failure.
  struct Row {
    const char* query;
    Events failing_pass;  // the pass in which the failure happens
  };
  const Row rows[] = {
      {"probe.fail=onExecute", {"onExecute"}},
      {"probe.throw=onExecute", {"onExecute"}},
      {"probe.fail=onStateUpdate", {"onExecute", "onStateUpdate"}},
      {"probe.fail=onActivated", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    // Each row uses the name Faulty again, which works because the row before deleted its
    // component. Event lists are compared from a mark onwards, so earlier events do not matter.
    RTC::RTObject_impl* comp =
        manager().createComponent((std::string("Probe?instance_name=Faulty&") + row.query).c_str());
    ASSERT_NE(comp, nullptr);
    OpenRTM::ExtTrigExecutionContextService_var ec = contextOf(comp);
    // The context counts the failure in the pass where it happens, before
    // the state shows it.
    auto failures = [&] {
      RTC::ExecutionContextProfile_var profile = ec->get_profile();
      return NVUtil::toString(profile->properties, "stats.failures");
    };
    RTC::RTObject_ptr ref = comp->getObjRef();
    ec->activate_component(ref);
    // Capturing starts before the activation tick because in the onActivated row that tick already
    // fails.
    testing::internal::CaptureStderr();
    ec->tick();  // onActivated
    if (!row.failing_pass.empty()) {
      EXPECT_EQ(failures(), "0");
      // The mark is taken after onActivated, so the comparison covers exactly one pass. With
      // onExecute failing, onStateUpdate is missing from that pass; with onStateUpdate failing,
      // both callbacks are listed.
      size_t mark = events(comp).size();
      ec->tick();
      EXPECT_EQ(eventsSince(comp, mark), row.failing_pass);
    }
    EXPECT_EQ(failures(), "1");
    std::string err = testing::internal::GetCapturedStderr();
    // A callback that raises is reported in a single line on stderr, while one that returns an
    // error code prints nothing. rfind with position 0 can match only at the start of the text, so
    // this is a prefix test, and the prefix stops before the minor code's value.
    if (std::string(row.query).find("throw") != std::string::npos) {
      EXPECT_EQ(err.rfind("Faulty: onExecute raised CORBA::BAD_PARAM (minor ", 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(ec->get_component_state(ref), RTC::ACTIVE_STATE) << "ERROR is entered next pass";

    // The pass after the failure makes the transition: it leaves the active state through
    // onDeactivated, then calls onAborting. This also holds when onActivated was the callback that
    // failed.
    size_t mark = events(comp).size();
    ec->tick();
    EXPECT_EQ(eventsSince(comp, mark), (Events{"onDeactivated", "onAborting"}));
    EXPECT_EQ(ec->get_component_state(ref), RTC::ERROR_STATE);
    mark = events(comp).size();
    // The component stays in ERROR until it is reset, and each pass there calls onError once.
    ec->tick();
    ec->tick();
    EXPECT_EQ(eventsSince(comp, mark), (Events{"onError", "onError"}));

    // Like activation, a reset is a request: the state remains ERROR until the next tick runs
    // onReset. The probe is still set to fail in its callback, but recovery ends in INACTIVE,
    // where that callback is not run.
    EXPECT_EQ(ec->reset_component(ref), RTC::RTC_OK);
    EXPECT_EQ(ec->get_component_state(ref), RTC::ERROR_STATE);
    mark = events(comp).size();
    ec->tick();
    EXPECT_EQ(eventsSince(comp, mark), (Events{"onReset"}));
    EXPECT_EQ(ec->get_component_state(ref), RTC::INACTIVE_STATE);
    EXPECT_EQ(failures(), "1") << "only the failing callback counts";
    manager().deleteComponent(comp);
  }
}

// A tool's configuration change reaches the component at the end of the
// pass even when onStateUpdate or onError raised in it.
TEST(Lifecycle, ConfigurationChangesApplyAfterARaisingCallback) {
  // ticks_before stops just short of the raising pass. In the second row tick 1 runs onActivated,
  // tick 2 the failing onExecute and tick 3 onAborting, so that the tick after the configuration
  // change is the first to run onError.
  struct Row {
    const char* query;
    int ticks_before;  // from activation to the pass whose callback raises
  };
  const Row rows[] = {
      {"probe.throw=onStateUpdate", 1},                 // onActivated
      {"probe.fail=onExecute&probe.throw=onError", 3},  // onActivated, onExecute, onAborting
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    RTC::RTObject_impl* comp = manager().createComponent(
        (std::string("Probe?instance_name=Raising&") + row.query).c_str());
    ASSERT_NE(comp, nullptr);
    OpenRTM::ExtTrigExecutionContextService_var ec = contextOf(comp);
    RTC::RTObject_ptr ref = comp->getObjRef();
    ec->activate_component(ref);
    testing::internal::CaptureStderr();
    for (int i = 0; i < row.ticks_before; ++i) {
      ec->tick();
    }
    // The change is made after the preparing ticks, so the pass that raises is the first that
    // could apply it. Made earlier, it would be applied by an ordinary pass and the test would
    // show nothing.
    SDOPackage::Configuration_var config = comp->get_configuration();
    CORBA::Any value;
    value <<= "4";
    ASSERT_TRUE(config->set_configuration_parameter("gain", value));
    ec->tick();
    const std::string err = testing::internal::GetCapturedStderr();
    // Proves that the callback did raise in this pass; without it the gain check could succeed on
    // a normal pass. The string "4" must by then have become the bound value 4.0.
    EXPECT_NE(err.find("raised CORBA::BAD_PARAM"), std::string::npos) << err;
    EXPECT_EQ(dynamic_cast<probe::Probe*>(comp)->gain(), 4.0);
    manager().deleteComponent(comp);
  }
}

TEST(Lifecycle, StateMachineReturnCodes) {
  RTC::RTObject_impl* comp = manager().createComponent("Probe?instance_name=Codes");
  // Belongs to its own context and is not added to the one under test, which makes it the
  // non-participant of the later checks.
  RTC::RTObject_impl* other = manager().createComponent("Probe?instance_name=Stranger");
  ASSERT_NE(comp, nullptr);
  ASSERT_NE(other, nullptr);
  OpenRTM::ExtTrigExecutionContextService_var ec = contextOf(comp);
  RTC::RTObject_ptr ref = comp->getObjRef();

  enum Op { ACTIVATE, DEACTIVATE, RESET };
  // Maps a table entry to the call it stands for, so that rows can hold operations as data. RESET
  // is handled by the default branch.
  auto apply = [&](Op op, RTC::LightweightRTObject_ptr target) {
    switch (op) {
      case ACTIVATE:
        return ec->activate_component(target);
      case DEACTIVATE:
        return ec->deactivate_component(target);
      default:
        return ec->reset_component(target);
    }
  };
  // Brings an INACTIVE component to the given state. ACTIVE takes one tick; ERROR takes three:
  // onActivated, the failing onExecute, then the transition with onAborting. The failure is
  // switched through the component's properties, so one component serves all rows. ASSERT_EQ
  // returns from this lambda only, not from the test.
  auto reach = [&](RTC::LifeCycleState state) {
    comp->getProperties().setProperty("probe.fail", state == RTC::ERROR_STATE ? "onExecute" : "");
    if (state != RTC::INACTIVE_STATE) {
      ec->activate_component(ref);
      ec->tick();
    }
    if (state == RTC::ERROR_STATE) {
      ec->tick();
      ec->tick();
    }
    ASSERT_EQ(ec->get_component_state(ref), state);
  };
  // Returns the component to INACTIVE for the next row. The argument is the state it is in now,
  // not the one wanted, because each state needs a different request; from INACTIVE the tick is an
  // idle pass.
  auto leave = [&](RTC::LifeCycleState state) {
    comp->getProperties().setProperty("probe.fail", "");
    if (state == RTC::ACTIVE_STATE) {
      ec->deactivate_component(ref);
    } else if (state == RTC::ERROR_STATE) {
      ec->reset_component(ref);
    }
    ec->tick();
    ASSERT_EQ(ec->get_component_state(ref), RTC::INACTIVE_STATE);
  };

  struct Row {
    RTC::LifeCycleState from;
    Op op;
    RTC::ReturnCode_t expected;
  };
  // The full table of three states and three operations. In each state one operation is accepted,
  // and the other two give PRECONDITION_NOT_MET.
  const Row rows[] = {
      {RTC::INACTIVE_STATE, ACTIVATE, RTC::RTC_OK},
      {RTC::INACTIVE_STATE, DEACTIVATE, RTC::PRECONDITION_NOT_MET},
      {RTC::INACTIVE_STATE, RESET, RTC::PRECONDITION_NOT_MET},
      {RTC::ACTIVE_STATE, ACTIVATE, RTC::PRECONDITION_NOT_MET},
      {RTC::ACTIVE_STATE, DEACTIVATE, RTC::RTC_OK},
      {RTC::ACTIVE_STATE, RESET, RTC::PRECONDITION_NOT_MET},
      {RTC::ERROR_STATE, ACTIVATE, RTC::PRECONDITION_NOT_MET},
      {RTC::ERROR_STATE, DEACTIVATE, RTC::PRECONDITION_NOT_MET},
      {RTC::ERROR_STATE, RESET, RTC::RTC_OK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "state " << row.from << ", op " << row.op);
    reach(row.from);
    EXPECT_EQ(apply(row.op, ref), row.expected);
    ec->tick();
    // Works out where the tick has left the component. INACTIVE with ACTIVATE is now ACTIVE; the
    // other accepted operations, such as ACTIVE with DEACTIVATE, end in INACTIVE; a refused one,
    // such as ERROR with ACTIVATE, leaves the row's starting state, which leave() then has to
    // undo.
    leave(row.from == RTC::INACTIVE_STATE && row.op == ACTIVATE ? RTC::ACTIVE_STATE
          : row.expected == RTC::RTC_OK                         ? RTC::INACTIVE_STATE
                                                                : row.from);
  }

  {
    SCOPED_TRACE("a component that is not a participant");
    RTC::RTObject_ptr stranger = other->getObjRef();
    // Participation is checked ahead of state: the stranger is INACTIVE in its own context, yet
    // even ACTIVATE gives BAD_PARAMETER here rather than RTC_OK.
    for (Op op : {ACTIVATE, DEACTIVATE, RESET}) {
      EXPECT_EQ(apply(op, stranger), RTC::BAD_PARAMETER);
    }
    EXPECT_EQ(ec->get_component_state(stranger), RTC::CREATED_STATE);
    // Two kinds of refusal: a nil reference is a bad argument, while adding a component that
    // already takes part is a valid argument at the wrong time.
    EXPECT_EQ(ec->add_component(RTC::LightweightRTObject::_nil()), RTC::BAD_PARAMETER);
    EXPECT_EQ(ec->add_component(ref), RTC::PRECONDITION_NOT_MET);
    EXPECT_EQ(ec->remove_component(stranger), RTC::BAD_PARAMETER);
  }
  {
    SCOPED_TRACE("rate, start and stop");
    EXPECT_EQ(ec->set_rate(0.0), RTC::BAD_PARAMETER);
    EXPECT_EQ(ec->set_rate(-5.0), RTC::BAD_PARAMETER);
    // The two refused rates have left the earlier value in place.
    EXPECT_EQ(ec->get_rate(), 1000.0);
    size_t mark = events(comp).size();
    EXPECT_EQ(ec->set_rate(500.0), RTC::RTC_OK);
    EXPECT_EQ(ec->get_rate(), 500.0);
    // Creation already started the context, so the first start() is refused. Of the five calls
    // after the mark three succeed, and the expected list holds one event for each of them; the
    // refused start() and stop() call nothing.
    EXPECT_EQ(ec->start(), RTC::PRECONDITION_NOT_MET);
    EXPECT_EQ(ec->stop(), RTC::RTC_OK);
    EXPECT_EQ(ec->stop(), RTC::PRECONDITION_NOT_MET);
    EXPECT_EQ(ec->start(), RTC::RTC_OK);
    EXPECT_EQ(eventsSince(comp, mark), (Events{"onRateChanged", "onShutdown", "onStartup"}));
    EXPECT_EQ(ec->get_kind(), RTC::PERIODIC);
    EXPECT_EQ(comp->get_context_handle(ec), 0);
  }
  manager().deleteComponent(comp);
  manager().deleteComponent(other);
}

TEST(Lifecycle, ExtTrigTickRunsExactlyOnePass) {
  RTC::RTObject_impl* comp = manager().createComponent(
      "Probe?instance_name=Ticked&exec_cxt.periodic.type=ExtTrigExecutionContext");
  ASSERT_NE(comp, nullptr);
  OpenRTM::ExtTrigExecutionContextService_var ec = contextOf(comp);
  // The statistics travel as strings in the context's profile. Each call fetches a fresh profile,
  // since an earlier one would not change as passes run.
  auto cycles = [&] {
    RTC::ExecutionContextProfile_var profile = ec->get_profile();
    return std::stoul(NVUtil::toString(profile->properties, "stats.cycles"));
  };
  auto executes = [&] {
    Events all = events(comp);
    return std::count(all.begin(), all.end(), std::string("onExecute"));
  };
  ec->activate_component(comp->getObjRef());
  ec->tick();
  // With this context the test waits for the pass to be counted instead of relying on tick() to
  // have finished it. The first pass is the activation, so after tick n of the loop the count is n
  // + 1 while onExecute has run n times.
  ASSERT_TRUE(testsupport::waitFor([&] { return cycles() == 1; }, 5.0));
  for (unsigned long n = 1; n <= 3; ++n) {
    SCOPED_TRACE(testing::Message() << "tick " << n);
    ec->tick();
    ASSERT_TRUE(testsupport::waitFor([&] { return cycles() == n + 1; }, 5.0));
    EXPECT_EQ(executes(), static_cast<long>(n));
  }
  // Leaves a tenth of a second for a stray pass to show up. One activation pass and three loop
  // passes make 4.
  usleep(100000);
  EXPECT_EQ(cycles(), 4u) << "no pass runs without a tick";
  manager().deleteComponent(comp);
}

TEST(Lifecycle, PeriodicContextRunsPassesAndReportsItsFigures) {
  RTC::RTObject_impl* comp = manager().createComponent(
      "Probe?instance_name=Periodic&exec_cxt.periodic.type=PeriodicExecutionContext"
      "&exec_cxt.periodic.rate=500");
  ASSERT_NE(comp, nullptr);
  RTC::ExecutionContext_var context = comp->get_context(0);
  RTC::ExecutionContextService_var ec = RTC::ExecutionContextService::_narrow(context);
  EXPECT_EQ(ec->get_rate(), 500.0);
  ec->activate_component(comp->getObjRef());
  // The context's own thread runs the passes, so the test waits for at least 10 executions and
  // does not expect an exact number.
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        Events all = events(comp);
        return std::count(all.begin(), all.end(), std::string("onExecute")) >= 10;
      },
      10.0));
  RTC::ExecutionContextProfile_var profile = ec->get_profile();
  // 500 passes per second give a period of 1/500 s, which is 2000 microseconds, written with three
  // decimals.
  EXPECT_EQ(NVUtil::toString(profile->properties, "stats.period_us"), "2000.000");
  for (const char* key :
       {"stats.cycles", "stats.failures", "stats.overruns", "stats.window",
        "stats.exec_time_us.min", "stats.exec_time_us.mean", "stats.exec_time_us.max",
        "stats.exec_time_us.p50", "stats.exec_time_us.p99", "stats.cycle_time_us.min",
        "stats.cycle_time_us.mean", "stats.cycle_time_us.max", "stats.lateness_us.mean",
        "stats.lateness_us.p50", "stats.lateness_us.p99", "stats.lateness_us.max"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(NVUtil::isString(profile->properties, key));
    EXPECT_GE(std::stod(NVUtil::toString(profile->properties, key)), 0.0);
  }
  EXPECT_GE(std::stod(NVUtil::toString(profile->properties, "stats.cycles")), 10.0);
  manager().deleteComponent(comp);
  Events all = probe::record("Periodic").events;
  // How many passes ran is unknown, so just the last three events are compared. The component was
  // still active when deleted, hence the onDeactivated.
  EXPECT_EQ(Events(all.end() - 3, all.end()),
            (Events{"onDeactivated", "onFinalize", "onShutdown"}));
}

// The periodic context's thread runs SCHED_FIFO at exec_cxt.periodic.priority
// when the system allows it, ordinary scheduling for 0, and keeps ordinary
// scheduling for a value that is no priority.
TEST(Lifecycle, PeriodicContextSchedulingFollowsItsPriority) {
  bool fifo_allowed = false;
  // Asks the system by trying, in a thread of its own, so that the test's main thread keeps its
  // scheduling. The join comes before fifo_allowed is read.
  std::thread([&] {
    sched_param param;
    param.sched_priority = 1;
    fifo_allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  }).join();
  struct Row {
    const char* name;
    const char* priority;  // nullptr: the default
    int policy;
  };
  // Where real-time scheduling is refused, the rows that would get SCHED_FIFO are expected to run
  // with ordinary scheduling, and creation must still succeed.
  const int fifo = fifo_allowed ? SCHED_FIFO : SCHED_OTHER;
  for (const Row& row :
       {Row{"Default", nullptr, fifo}, Row{"Ordinary", "0", SCHED_OTHER}, Row{"Top", "99", fifo},
        Row{"Bad", "abc", SCHED_OTHER}, Row{"TooHigh", "150", SCHED_OTHER}}) {
    SCOPED_TRACE(row.name);
    std::string args = std::string("Probe?instance_name=") + row.name +
                       "&exec_cxt.periodic.type=PeriodicExecutionContext";
    if (row.priority) args += std::string("&exec_cxt.periodic.priority=") + row.priority;
    RTC::RTObject_impl* comp = manager().createComponent(args.c_str());
    ASSERT_NE(comp, nullptr);
    RTC::ExecutionContext_var context = comp->get_context(0);
    context->activate_component(comp->getObjRef());
    // execute_policy stays at -1 until the probe has recorded the policy of its thread, so waiting
    // for another value avoids reading it too early.
    EXPECT_TRUE(
        testsupport::waitFor([&] { return probe::record(row.name).execute_policy != -1; }, 10.0));
    EXPECT_EQ(probe::record(row.name).execute_policy, row.policy);
    manager().deleteComponent(comp);
  }
}

TEST(Manager, CreateComponentArgumentGrammar) {
  registerFactory("Tagged", "V", "C", "1.0");
  // instance is the name the new component must have. Tagged0 can appear twice because each
  // component is deleted before the next row.
  struct Row {
    const char* args;
    const char* instance;  // nullptr: creation fails
  };
  // The long form has five fields: RTC, vendor, category, type and version. Empty fields match any
  // value, so "RTC:::Tagged:" finds the factory, but the colons must be there: "RTC:V:C:Tagged"
  // fails for lack of a version field. A vendor W that no factory has, another prefix, or a second
  // question mark also give null.
  const Row rows[] = {
      {"Tagged", "Tagged0"},
      {"RTC:V:C:Tagged:1.0?k=v&bad&instance_name=n", "n"},
      {"RTC:::Tagged:", "Tagged0"},
      {"RTC:W:C:Tagged:1.0", nullptr},
      {"RTC:V:C:Tagged", nullptr},
      {"XYZ:V:C:Tagged:1.0", nullptr},
      {"Tagged?a=1?b=2", nullptr},
      {"Missing", nullptr},
      {"", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    RTC::RTObject_impl* comp = manager().createComponent(row.args);
    if (row.instance == nullptr) {
      EXPECT_EQ(comp, nullptr);
      continue;
    }
    ASSERT_NE(comp, nullptr);
    EXPECT_STREQ(comp->getInstanceName(), row.instance);
    EXPECT_EQ(manager().getComponent(row.instance), comp);
    // Of the rows that create a component, one has a query. Its k=v becomes a property, while
    // "bad", having no equals sign, is dropped without failing the creation.
    if (std::string(row.args).find('?') != std::string::npos) {
      EXPECT_EQ(comp->getProperties().getProperty("k"), "v");
      EXPECT_EQ(comp->getProperties().findNode("bad"), nullptr);
    }
    manager().deleteComponent(comp);
  }
}

TEST(Manager, TheManagersContextSettingsOverrideTheProfileButNotTheQuery) {
  coil::Properties profile(probe::probe_spec);
  profile.setProperty("implementation_id", "Slow");
  profile.setProperty("type_name", "Slow");
  profile.setProperty("exec_cxt.periodic.type", "PeriodicExecutionContext");
  profile.setProperty("exec_cxt.periodic.rate", "50");
  manager().registerFactory(profile, RTC::Create<probe::Probe>, RTC::Delete<probe::Probe>);
  struct Row {
    const char* args;
    double rate;
  };
  // The profile asks for 50, yet a plain "Slow" gets the manager's 1000. The same 50 given in the
  // query does win.
  const Row rows[] = {{"Slow", 1000.0}, {"Slow?exec_cxt.periodic.rate=50", 50.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    RTC::RTObject_impl* comp = manager().createComponent(row.args);
    ASSERT_NE(comp, nullptr);
    OpenRTM::ExtTrigExecutionContextService_var ec = contextOf(comp);
    EXPECT_EQ(ec->get_rate(), row.rate);
    // The manager's SynchExtTriggerEC: a tick runs a pass at once.
    RTC::ExecutionContextProfile_var before = ec->get_profile();
    ec->tick();
    RTC::ExecutionContextProfile_var after = ec->get_profile();
    // Compares the counts before and after, so the result does not depend on passes run earlier.
    EXPECT_EQ(std::stoul(NVUtil::toString(after->properties, "stats.cycles")),
              std::stoul(NVUtil::toString(before->properties, "stats.cycles")) + 1);
    manager().deleteComponent(comp);
  }
}

TEST(Manager, InstanceNumbersAreReused) {
  // A type of its own, so components of other tests cannot take up its numbers.
  registerFactory("Counted", "", "Test", "1.0");
  RTC::RTObject_impl* first = manager().createComponent("Counted");
  RTC::RTObject_impl* second = manager().createComponent("Counted");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first->getInstanceName(), "Counted0");
  EXPECT_STREQ(second->getInstanceName(), "Counted1");
  manager().deleteComponent(first);
  // Deleting Counted0 freed number 0 while 1 is still in use, so the third component takes 0. The
  // fourth then finds 0 and 1 taken and gets 2: the lowest free number is used, not a running
  // count.
  RTC::RTObject_impl* third = manager().createComponent("Counted");
  ASSERT_NE(third, nullptr);
  EXPECT_STREQ(third->getInstanceName(), "Counted0");
  RTC::RTObject_impl* fourth = manager().createComponent("Counted");
  ASSERT_NE(fourth, nullptr);
  EXPECT_STREQ(fourth->getInstanceName(), "Counted2");
  for (RTC::RTObject_impl* comp : {second, third, fourth}) {
    manager().deleteComponent(comp);
  }
}

TEST(Manager, ConfiguredParametersApplyRightAfterOnInitialize) {
  // in_initialize is the gain that onInitialize sees, in_startup the one that onStartup sees. The
  // first is 1.0 throughout, as configured values are applied between the two callbacks; a
  // component must not count on them in onInitialize.
  struct Row {
    const char* instance;
    double in_initialize;
    double in_startup;
  };
  const Row rows[] = {
      {"Timed", 1.0, 2.0},  // conf.default.gain from its config file
      {"Fast", 1.0, 5.0},   // the active set named by configuration.active_config
      {"Plain", 1.0, 1.0},  // the profile's conf.default.gain
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.instance);
    RTC::RTObject_impl* comp =
        manager().createComponent((std::string("Probe?instance_name=") + row.instance).c_str());
    ASSERT_NE(comp, nullptr);
    probe::Record record = probe::record(row.instance);
    EXPECT_EQ(record.gain_in_initialize, row.in_initialize);
    EXPECT_EQ(record.gain_in_startup, row.in_startup);
    EXPECT_EQ(dynamic_cast<probe::Probe*>(comp)->gain(), row.in_startup);
    manager().deleteComponent(comp);
  }
}

// deleteComponent() on a component that another caller is exiting waits
// for that finalize and then destroys it, well before its time limit.
TEST(Manager, DeletingAComponentBeingExitedWaitsForItsFinalize) {
  RTC::RTObject_impl* comp =
      manager().createComponent("Probe?instance_name=Slow&probe.finalize_ms=300");
  ASSERT_NE(comp, nullptr);
  std::thread exiter([comp] { comp->exit(); });
  // Without this wait deleteComponent() could get there before the other thread's exit(), and the
  // test would cover an ordinary deletion.
  ASSERT_TRUE(testsupport::waitFor([] { return probe::record("Slow").finalizing; }, 5.0));
  const auto start = std::chrono::steady_clock::now();
  manager().deleteComponent(comp);
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  exiter.join();
  probe::Record record = probe::record("Slow");
  EXPECT_TRUE(record.destroyed);
  EXPECT_NE(std::find(record.events.begin(), record.events.end(), "onFinalize"),
            record.events.end());
  // The finalize needs about 0.3 s, so 4 s leaves ample room for a slow machine.
  EXPECT_LT(waited, 4.0) << "waited for the time limit, not for the finalize";
  EXPECT_EQ(manager().getComponent("Slow"), nullptr);
}

TEST(Manager, FailedInitializeGivesNoComponent) {
  // When onInitialize fails, the caller gets null, the name is not registered, and the half-made
  // instance is destroyed. A context type that does not exist also makes the creation fail.
  RTC::RTObject_impl* comp =
      manager().createComponent("Probe?instance_name=Broken&probe.fail=onInitialize");
  EXPECT_EQ(comp, nullptr);
  EXPECT_EQ(manager().getComponent("Broken"), nullptr);
  EXPECT_TRUE(probe::record("Broken").destroyed);
  comp = manager().createComponent("Probe?instance_name=NoContext&exec_cxt.periodic.type=Nothing");
  EXPECT_EQ(comp, nullptr);
}

// Components of one manager each take the context type and rate their
// create argument gives, over the manager's shared setting.
TEST(Manager, ContextTypeAndRatePerComponent) {
  RTC::RTObject_impl* own = manager().createComponent(
      "Probe?instance_name=OwnPace&exec_cxt.periodic.type=PeriodicExecutionContext"
      "&exec_cxt.periodic.rate=200");
  RTC::RTObject_impl* ticked = manager().createComponent("Probe?instance_name=Ticked");
  ASSERT_NE(own, nullptr);
  ASSERT_NE(ticked, nullptr);
  RTC::ExecutionContext_var ownContext = own->get_context(0);
  RTC::ExecutionContext_var tickedContext = ticked->get_context(0);
  EXPECT_DOUBLE_EQ(ownContext->get_rate(), 200.0);
  EXPECT_DOUBLE_EQ(tickedContext->get_rate(), 1000.0);

  // The periodic context runs the activation pass by itself; the other
  // waits for a tick.
  ASSERT_EQ(ownContext->activate_component(own->getObjRef()), RTC::RTC_OK);
  ASSERT_EQ(tickedContext->activate_component(ticked->getObjRef()), RTC::RTC_OK);
  // Polls for up to 5 s, because the periodic thread makes the transition in its own time. The
  // loop may also end at the deadline, so the state is checked again after it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ownContext->get_component_state(own->getObjRef()) != RTC::ACTIVE_STATE &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ownContext->get_component_state(own->getObjRef()), RTC::ACTIVE_STATE);
  // Both were asked to activate before the wait, so the ticked component had the same time and
  // still has not moved; the tick below is what activates it.
  EXPECT_EQ(tickedContext->get_component_state(ticked->getObjRef()), RTC::INACTIVE_STATE);
  contextOf(ticked)->tick();
  EXPECT_EQ(tickedContext->get_component_state(ticked->getObjRef()), RTC::ACTIVE_STATE);
  ownContext->deactivate_component(own->getObjRef());
  contextOf(ticked)->deactivate_component(ticked->getObjRef());
  contextOf(ticked)->tick();
  own->exit();
  ticked->exit();
}

}  // namespace
