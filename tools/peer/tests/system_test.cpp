// The system engine as programs call it in their own process: up, down on
// the caller's ORB against rtcd with the probe module, and the typed
// account they return (the plan's steps with their kinds and outcomes, the
// problems at their lines, the undo).
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/manager.h>
#include <peer/system.h>
#include <peer/system_file.h>

#include "testsupport/naming.h"
#include "testsupport/process.h"

namespace peer {
namespace {

// Each test gets its own naming service, rtcd process, temporary directory and client ORB, so no
// component or binding left by one test can change the plan another expects. The tests drive the
// engine through orb_ and then question rtcd directly, to compare what the result claims with what
// exists.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::tempDir("peer_engine");
    const std::string module = PROBE_MODULE;
    // The substring keeps the leading slash, so the copy lands in dir_ under the module's own file
    // name. The load path given to rtcd below is that directory, and the system file names the
    // module without one.
    testsupport::writeFile(dir_ + module.substr(module.rfind('/')), testsupport::readFile(module));
    context_ = "/" + ns_.hostPort() + "/" + localHostName() + ".host_cxt";
    rtcd_ = testsupport::Process(
        {RTCD_PATH, "-d", "-o", "corba.nameservers:" + ns_.hostPort(), "-o",
         "corba.master_manager:127.0.0.1:" + std::to_string(testsupport::freePort()), "-o",
         "manager.modules.load_path:" + dir_, "-o", "manager.refstring_path:" + dir_ + "/ref"},
        testsupport::ProcessOptions{dir_, {}, dir_ + "/rtcd.out", dir_ + "/rtcd.err", ""});
    // A call on a peer that hangs ends after 5000 ms instead of blocking the test.
    const char* args[] = {"peer_system_test", "-ORBclientCallTimeOutPeriod", "5000"};
    int argc = 3;
    orb_ = CORBA::ORB_init(argc, const_cast<char**>(args));
    // A started process is not yet a reachable manager, so the lookup is retried until it stops
    // throwing Failure. If time runs out, the assertion ends SetUp, the test body is skipped, and
    // rtcd's error output is shown.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
          try {
            resolveManager(orb_, context_ + "/manager.mgr");
            return true;
          } catch (const Failure&) {
            return false;
          }
        },
        15, 0.1))
        << testsupport::readFile(dir_ + "/rtcd.err");
  }

  void TearDown() override {
    // rtcd goes first, because its module copy, refstring and output files lie in the directory
    // removed last.
    rtcd_.stop();
    orb_->destroy();
    testsupport::removeTree(dir_);
  }

  SystemFile file(const std::string& connection) {
    return parseSystem("naming: " + ns_.hostPort() +
                           "\ncomponents:\n"
                           "  - {name: a, manager: \"%h.host_cxt/manager.mgr\", module: "
                           "TestProbe.so, type: Probe, instance: ProbeA}\n"
                           "  - {name: b, manager: \"%h.host_cxt/manager.mgr\", type: Probe, "
                           "instance: ProbeB}\n"
                           "connections:\n  - " +
                           connection + "\nactivation: [a, b]\n",
                       "two.yaml");
  }

  // Waits for the state instead of reading it once, so a component that turns active slightly
  // later still counts.
  bool active(const char* instance) {
    Component c(orb_, parsePath(context_ + "/" + instance + ".rtc"));
    Context ec = c.context(0);
    return waitForState(ec, RTC::ACTIVE_STATE, 10);
  }

  static std::vector<StepKind> kinds(const std::vector<Step>& steps) {
    std::vector<StepKind> out;
    for (const Step& s : steps) out.push_back(s.kind);
    return out;
  }

  // An empty list passes, so the tests compare kinds() of the same steps as well.
  static bool all(const std::vector<Step>& steps, Outcome outcome) {
    for (const Step& s : steps) {
      if (s.outcome != outcome) return false;
    }
    return true;
  }

  // Declared first and therefore destroyed last, after the ORB and the rtcd process that use it.
  testsupport::NamingService ns_;
  std::string dir_;
  std::string context_;
  testsupport::Process rtcd_;
  CORBA::ORB_var orb_;
};

// The order of the calls matters: the dry run needs an empty manager, the second up() needs the
// finished system, and down() needs something to take apart.
TEST_F(Engine, UpReturnsThePlanWithItsOutcomesAndDownTakesItDown) {
  const SystemFile system = file("{from: a:out, to: b:in, policy: skip}");
  // One load serves both creations, the connection waits until both ends exist, and activation
  // comes last.
  const std::vector<StepKind> plan = {StepKind::LoadModule, StepKind::Create,   StepKind::Create,
                                      StepKind::Connect,    StepKind::Activate, StepKind::Activate};
  Options dry;
  dry.dryRun = true;
  const Result planned = up(orb_, system, dry);
  EXPECT_TRUE(planned.ok());
  EXPECT_EQ(kinds(planned.steps), plan);
  EXPECT_TRUE(all(planned.steps, Outcome::Planned));
  // Asks the manager itself, since outcomes marked Planned do not prove that nothing was made.
  RTC::RTObject_var none = findInstance(resolveManager(orb_, context_ + "/manager.mgr"), "ProbeA");
  EXPECT_TRUE(CORBA::is_nil(none)) << "a dry run creates nothing";

  const Result done = up(orb_, system);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  ASSERT_TRUE(done.ok()) << done.failures().front();
  EXPECT_EQ(kinds(done.steps), plan);
  EXPECT_TRUE(all(done.steps, Outcome::Done));
  // Index 3 is the Connect step, after one load and two creations.
  EXPECT_EQ(done.steps[3].subject, "a:out -> b:in");
  EXPECT_FALSE(done.steps[3].value.empty()) << "the new connector's id";
  EXPECT_TRUE(done.undo.empty());
  ASSERT_TRUE(active("ProbeA") && active("ProbeB"));

  EXPECT_TRUE(up(orb_, system).steps.empty()) << "nothing left to change";

  const Result gone = down(orb_, system);
  EXPECT_TRUE(gone.ok());
  // Teardown runs the other way round: deactivate, disconnect, delete. The loaded module has no
  // step of its own.
  EXPECT_EQ(kinds(gone.steps),
            (std::vector<StepKind>{StepKind::Deactivate, StepKind::Deactivate, StepKind::Disconnect,
                                   StepKind::Delete, StepKind::Delete}));
  EXPECT_TRUE(all(gone.steps, Outcome::Done));
}

// Joining two in-ports parses well and shows as a fault only when the ports of the created
// components are known. By then there are components to remove, which is what the undo list
// records.
TEST_F(Engine, AFaultOfCreatedComponentsTakesTheCreationBack) {
  const Result r = up(orb_, file("{from: a:in, to: b:in}"));
  EXPECT_FALSE(r.ok());
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].line, 6);
  EXPECT_EQ(r.problems[0].what,
            "a:in and b:in are both DataInPorts; a connection needs one of each");
  // Made, then checked; the activations planned from there never ran.
  EXPECT_EQ(kinds(r.steps),
            (std::vector<StepKind>{StepKind::LoadModule, StepKind::Create, StepKind::Create,
                                   StepKind::Activate, StepKind::Activate}));
  // The first three steps ran and the last two did not, so the list is split at index 3. No
  // Connect step appears for the refused connection.
  EXPECT_TRUE(all({r.steps.begin(), r.steps.begin() + 3}, Outcome::Done));
  EXPECT_TRUE(all({r.steps.begin() + 3, r.steps.end()}, Outcome::Planned));
  EXPECT_EQ(kinds(r.undo), (std::vector<StepKind>{StepKind::Delete, StepKind::Delete}));
  EXPECT_TRUE(all(r.undo, Outcome::Done));
  // b comes later in the file and is deleted first.
  EXPECT_EQ(r.undo[0].component, "b");
  // Confirms on the manager that the undo really removed both components.
  RTC::RTCList_var left = resolveManager(orb_, context_ + "/manager.mgr").ref->get_components();
  EXPECT_EQ(left->length(), 0u);
}

// Needs no ORB or rtcd. The three faults lie in different sections, an unknown key, a buffer above
// the limit and an activation of an undeclared component, so a parser that stopped at the first
// would fail the count.
TEST(SystemFile, EveryFaultIsAProblemAtItsLine) {
  try {
    parseSystem(
        "components:\n  - {name: a, path: /h/a.rtc, colour: red}\n"
        "  - {name: b, path: /h/b.rtc}\nconnections:\n  - {from: a:out, to: b:in, "
        "buffer: 2000}\nactivation: [c]\n",
        "f.yaml");
    FAIL() << "accepted";
  } catch (const SystemFileError& e) {
    ASSERT_EQ(e.problems().size(), 3u) << e.what();
    EXPECT_EQ(e.problems()[0].line, 2);
    EXPECT_EQ(e.problems()[1].line, 5);
    EXPECT_EQ(e.problems()[1].what, "buffer 2000 is above the ports' limit of 1024 samples");
    EXPECT_EQ(e.problems()[2].line, 6);
    // The ten characters are the file name, the first problem's line and the separator.
    EXPECT_EQ(std::string(e.what()).substr(0, 10), "f.yaml:2: ");
  }
}

}  // namespace
}  // namespace peer
