// rtc mgr against rtcd: the controller module loaded remotely, its
// components created and deleted, the manager's configuration, a slave that
// registers with its master, shutdown; and the refusals, each with a
// message that says what is wrong.
#include <signal.h>
#include <unistd.h>

#include <rtm/idl/ManagerSkel.h>

#include "rtcd_support.h"

namespace rtctool {
namespace {

// Fixture with one rtcd that has the controller and the probe module in its load path but neither
// of them loaded, so each test begins with its own load. In this fixture component_ is the rtcd
// process, mgr_ names its manager and context_ the naming context it binds in.
class Mgr : public RtcdFixture {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so no rtcd is started
    // for a controller that was not built.
    if (std::string(CONTROLLER_MODULE).empty())
      GTEST_SKIP() << "the controller module is not built";
    startRtcd({CONTROLLER_MODULE, PROBE_MODULE});
    // The gain file is put into the working folder before a test creates its first controller.
    testsupport::writeFile(dir_ + "/PDgain.dat", testsupport::readFile(PDGAIN_PATH));
  }
};

// Walks one manager through its whole life; the steps build on each other, so their order is part
// of the test. Loading is asserted rather than expected, since each later step needs the factory
// it brings.
TEST_F(Mgr, LoadsTheControllerCreatesTwoDeletesOneAndShutsDown) {
  RunResult ls = run({"ls", context_});
  EXPECT_EQ(ls.out, "manager.mgr\n") << ls.err;
  // The heading and the entry are matched as one text, which shows that the module is listed under
  // Loadable and not merely somewhere in the output.
  EXPECT_TRUE(has(run({"mgr", mgr_, "modules"}).out,
                  "Loadable:\n  Tabrimon_controller.so (" + dir_ + "/Tabrimon_controller.so)\n"));

  RunResult load = run({"mgr", mgr_, "load", "Tabrimon_controller.so"});
  ASSERT_EQ(load.status, 0) << load.err;
  // After the load the same file is listed under Loaded, with its init function. None was given on
  // the command line, so Tabrimon_controller.so is expected to yield Tabrimon_controllerInit.
  EXPECT_TRUE(has(run({"mgr", mgr_, "modules"}).out,
                  "Loaded:\n  " + dir_ + "/Tabrimon_controller.so (Tabrimon_controllerInit)\n"));
  RunResult factories = run({"mgr", mgr_, "factories"});
  EXPECT_TRUE(has(factories.out, "Tabrimon_controller\n  implementation_id: Tabrimon_controller\n"))
      << factories.out;

  // Instances are numbered from 0 per the type name, and create prints the naming path of the new
  // one. That path is used at once to ask for the state, which shows that the component is bound
  // and answers when create returns.
  for (const char* n : {"0", "1"}) {
    RunResult create = run({"mgr", mgr_, "create", "Tabrimon_controller"});
    EXPECT_EQ(create.status, 0) << create.err;
    std::string path = context_ + "/Tabrimon_controller" + n + ".rtc";
    EXPECT_EQ(create.out, path + "\n");
    EXPECT_EQ(run({"state", path}).out, "Inactive\n");
  }
  EXPECT_EQ(run({"mgr", mgr_, "components"}).out,
            "Tabrimon_controller0 (Tabrimon_controller)\n"
            "Tabrimon_controller1 (Tabrimon_controller)\n");

  RunResult del = run({"mgr", mgr_, "delete", "Tabrimon_controller0"});
  EXPECT_EQ(del.status, 0) << del.err;
  // The remaining instance keeps its number; deleting 0 does not rename 1.
  EXPECT_EQ(run({"mgr", mgr_, "components"}).out, "Tabrimon_controller1 (Tabrimon_controller)\n");
  // The listing is expected in byte order, where the capital T comes before the small m.
  EXPECT_EQ(run({"ls", context_}).out, "Tabrimon_controller1.rtc\nmanager.mgr\n");
  RunResult cat = run({"cat", mgr_});
  // One text again from the master flag to the Profile heading, so an extra component or slave
  // between them would fail the match.
  EXPECT_TRUE(has(cat.out,
                  "manager\n  Master:     yes\n  Slaves:     0\n  Components:\n"
                  "    Tabrimon_controller1 (Tabrimon_controller)\n  Profile:\n"))
      << cat.out;
  EXPECT_TRUE(has(cat.out, "    modules.load_path: " + dir_ + "\n")) << cat.out;

  RunResult shutdown = run({"mgr", mgr_, "shutdown"});
  EXPECT_EQ(shutdown.status, 0) << shutdown.err;
  // The exit is awaited before the naming context is read, because the unbinding is complete for
  // certain once the process has ended. The naming service itself still runs, so an empty listing
  // means that the bindings were removed.
  EXPECT_EQ(testsupport::exitCode(component_.wait(10)), 0);
  EXPECT_EQ(run({"ls", context_}).out, "") << "the manager and its component are unbound";
}

// A module's code runs in its components: unloading it under them would
// end rtcd at their next cycle or profile.
TEST_F(Mgr, AModuleIsUnloadedOnlyWhenNoComponentOfItsFactoriesExists) {
  // The load and the create are preconditions of the refusal: without a live component the unload
  // below would be allowed.
  ASSERT_EQ(run({"mgr", mgr_, "load", "Tabrimon_controller.so"}).status, 0);
  ASSERT_EQ(run({"mgr", mgr_, "create", "Tabrimon_controller"}).status, 0);
  RunResult refused = run({"mgr", mgr_, "unload", "Tabrimon_controller.so"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(has(refused.err, "Tabrimon_controller.so still has components")) << refused.err;
  EXPECT_TRUE(has(refused.err, "PRECONDITION_NOT_MET")) << refused.err;
  // The caller learns that components exist; rtcd's own error output also names the one that
  // stands in the way.
  EXPECT_TRUE(has(testsupport::readFile(dir_ + "/rtcd.err"),
                  "its components Tabrimon_controller0 still exist"));
  // The refusal must leave the component as it was: still listed, and still answering from the
  // module's code.
  EXPECT_EQ(run({"mgr", mgr_, "components"}).out, "Tabrimon_controller0 (Tabrimon_controller)\n");
  EXPECT_EQ(run({"state", context_ + "/Tabrimon_controller0.rtc"}).out, "Inactive\n");

  // Deleting the one component removes the reason for the refusal, so the same unload command now
  // succeeds.
  ASSERT_EQ(run({"mgr", mgr_, "delete", "Tabrimon_controller0"}).status, 0);
  RunResult unload = run({"mgr", mgr_, "unload", "Tabrimon_controller.so"});
  EXPECT_EQ(unload.status, 0) << unload.err;
  // With the two headings directly after each other there is no entry left under Loaded.
  EXPECT_TRUE(has(run({"mgr", mgr_, "modules"}).out, "Loaded:\nLoadable:\n"));
  EXPECT_FALSE(has(run({"mgr", mgr_, "factories"}).out, "Tabrimon_controller"))
      << "the module's factory went with it";
  // Asks the manager to go through its components once more after the module's code is gone, and
  // then checks that the process survived it.
  EXPECT_EQ(run({"mgr", mgr_, "components"}).status, 0);
  EXPECT_TRUE(component_.running());
}

// Covers the three forms of conf: a key reads one setting, a key with a value sets it, and no
// argument lists the settings.
TEST_F(Mgr, ConfigurationIsReadAndSetRemotely) {
  EXPECT_EQ(run({"mgr", mgr_, "conf", "manager.modules.load_path"}).out, dir_ + "\n");
  EXPECT_EQ(run({"mgr", mgr_, "conf", "tabrimon.test", "42"}).status, 0);
  EXPECT_EQ(run({"mgr", mgr_, "conf", "tabrimon.test"}).out, "42\n");
  // The leading newline ties the match to the start of a line, so a longer key that ends in the
  // same words would not satisfy it.
  EXPECT_TRUE(has(run({"mgr", mgr_, "conf"}).out, "\ntabrimon.test: 42\n"));
  // The reference file and the corbaloc name the same manager.
  std::string ior = testsupport::readFile(dir_ + "/manager.ref");
  EXPECT_EQ(ior.compare(0, 4, "IOR:"), 0) << ior;
  // The value 42 was set through mgr_; reading it through another form of reference is what shows
  // that both reach one manager.
  EXPECT_EQ(run({"mgr", ior, "conf", "tabrimon.test"}).out, "42\n");
  std::string corbaloc = "corbaloc:iiop:127.0.0.1:" + std::to_string(masterPort_) + "/manager";
  EXPECT_EQ(run({"mgr", corbaloc, "conf", "tabrimon.test"}).out, "42\n");
}

// Runs a table of refused commands against one rtcd and compares the manager's state afterwards.
// Since the rows share that process, a row that changed something could also disturb the rows
// after it.
TEST_F(Mgr, RefusalsSayWhatIsWrongAndChangeNothing) {
  // A link in the load path to a module outside it.
  std::string outside = testsupport::tempDir("rtc_outside");
  // The file behind the link is a real, loadable module, so the refusal of Linked.so comes from
  // where it lies and not from what it contains.
  testsupport::writeFile(outside + "/TestProbe.so", testsupport::readFile(PROBE_MODULE));
  ASSERT_EQ(symlink((outside + "/TestProbe.so").c_str(), (dir_ + "/Linked.so").c_str()), 0);
  struct Row {
    std::vector<std::string> args;
    std::string message;
  };
  // The arguments follow "mgr" and the manager; the message is a part of what rtc prints on
  // standard error. The row with "../" leads back into the load path: for a folder /tmp/x it reads
  // "../x/TestProbe.so" and names an existing file, yet it is refused for its form.
  const Row rows[] = {
      {{"load", "Missing.so"},
       "cannot load Missing.so: not found in the manager's module load path"},
      {{"load", "TestProbe.so", "--init", "NoSuchInit"},
       "cannot load TestProbe.so: the module cannot be opened or has no init function NoSuchInit; "
       "load_module returned RTC_ERROR"},
      // A name the loader finds only in a library the module depends on.
      {{"load", "TestProbe.so", "--init", "_exit"},
       "has no init function _exit; load_module returned RTC_ERROR"},
      {{"load", "Linked.so", "--init", "TestProbeInit"},
       "cannot load Linked.so: not found in the manager's module load path"},
      // Remote callers load only from the load path, even where the file exists.
      {{"load", dir_ + "/TestProbe.so"}, "load_module returned BAD_PARAMETER"},
      {{"load", "../" + dir_.substr(dir_.rfind('/') + 1) + "/TestProbe.so"},
       "load_module returned BAD_PARAMETER"},
      {{"unload", "TestProbe.so"}, "TestProbe.so is not a loaded module"},
      {{"create", "NoSuchType"}, "no component made for 'NoSuchType'"},
      {{"delete", "NoSuchType0"},
       "has no component 'NoSuchType0'; delete_component returned "
       "BAD_PARAMETER"},
      {{"conf", "no.such.key"}, "has no setting 'no.such.key'"},
      {{"conf", "manager.modules.load_path", "/"}, "refused to set manager.modules.load_path"},
      // Spellings of a protected key, and a key that would hide it.
      {{"conf", "manager..modules.load_path", "/"}, "set_configuration returned BAD_PARAMETER"},
      {{"conf", "MANAGER.Modules.load_path", "/"}, "set_configuration returned BAD_PARAMETER"},
      {{"conf", "manager.modules.load_path.", "/"}, "set_configuration returned BAD_PARAMETER"},
      {{"conf", " manager . modules.abs_path_allowed", "YES"},
       "set_configuration returned BAD_PARAMETER"},
      {{"conf", "manager.modules.load_path.x", "/"}, "set_configuration returned BAD_PARAMETER"},
      {{"shutdown", "now"}, "shutdown takes no arguments"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"mgr", mgr_};
    args.insert(args.end(), row.args.begin(), row.args.end());
    // The trace reads two arguments, so a new row needs at least two.
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    // The prefix shows that the message comes from the verb's own error report; the row's text
    // then tells this refusal from the others.
    EXPECT_TRUE(has(r.err, "rtc mgr: ")) << r.err;
    EXPECT_TRUE(has(r.err, row.message)) << r.err;
  }
  // The rows tried to set the load path to "/" under several spellings; it must still be the
  // working folder.
  EXPECT_EQ(run({"mgr", mgr_, "conf", "manager.modules.load_path"}).out, dir_ + "\n");
  // Compared in full: nothing was loaded by the failed attempts, and Linked.so is not offered as
  // loadable either.
  EXPECT_EQ(run({"mgr", mgr_, "modules"}).out,
            "Loaded:\nLoadable:\n  Tabrimon_controller.so (" + dir_ +
                "/Tabrimon_controller.so)\n  TestProbe.so (" + dir_ + "/TestProbe.so)\n");
  // A manager path that nothing is bound to fails in the lookup, before a manager is called.
  RunResult missing = run({"mgr", context_ + "/other.mgr", "components"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(has(missing.err, "other.mgr is not bound")) << missing.err;
  EXPECT_TRUE(component_.running());
  // This folder lies apart from dir_, so the test removes it itself.
  testsupport::removeTree(outside);
}

// An instance name is one naming part: plain, and unique among this
// manager's components and the live components bound at its naming path.
TEST_F(Mgr, ComponentNamesArePlainAndUnique) {
  // The name checks need a factory to create from, so the probe module is loaded first.
  ASSERT_EQ(run({"mgr", mgr_, "load", "TestProbe.so"}).status, 0);
  // A name with a digit, a hyphen, a dot and an underscore inside it is accepted unchanged and
  // appears in the naming path with .rtc added.
  RunResult made = run({"mgr", mgr_, "create", "Probe?instance_name=p-1.a_b"});
  EXPECT_EQ(made.out, context_ + "/p-1.a_b.rtc\n") << made.err;
  // The first name is well formed and fails because it is taken; the others fail for their form,
  // among them a slash, leading dots, a quote, a space and a letter outside ASCII.
  for (const std::string& name : {std::string("p-1.a_b"), std::string(""), std::string("a/b"),
                                  std::string(".."), std::string(".hidden"), std::string("quo\"te"),
                                  std::string("a b"), std::string("caf\xc3\xa9")}) {
    SCOPED_TRACE(name);
    RunResult r = run({"mgr", mgr_, "create", "Probe?instance_name=" + name});
    EXPECT_EQ(r.status, 1) << r.out;
  }
  // Neither the naming service nor the manager may hold anything from the failed creates.
  EXPECT_EQ(run({"ls", context_}).out, "manager.mgr\np-1.a_b.rtc\n");
  EXPECT_EQ(run({"mgr", mgr_, "components"}).out, "p-1.a_b (Probe)\n");
  // Both kinds of refusal give exit status 1, so rtcd's error output is what tells a duplicate
  // name from a forbidden character.
  std::string err = testsupport::readFile(dir_ + "/rtcd.err");
  EXPECT_TRUE(has(err, "this manager already has a component named p-1.a_b")) << err;
  EXPECT_TRUE(has(err, "the instance name \"a/b\" is not allowed (letters, digits")) << err;

  // Another manager on the same naming service: the name is bound to a
  // live component there.
  testsupport::Process other(
      {RTCD_PATH, "-o", "corba.nameservers:" + ns_.hostPort(), "-o",
       "manager.modules.load_path:" + dir_, "-o", "manager.modules.preload:TestProbe.so", "-o",
       "manager.components.precreate:Probe?instance_name=p-1.a_b", "-o",
       "manager.refstring_path:" + dir_ + "/other.ref"},
      testsupport::ProcessOptions{dir_, {}, dir_ + "/other.out", dir_ + "/other.err", ""});
  // The second manager reports the failed creation while it starts, so its error output is polled
  // instead of a command's result.
  EXPECT_TRUE(testsupport::waitFor(
      [&] { return has(testsupport::readFile(dir_ + "/other.err"), "cannot create component"); },
      15, 0.1));
  // That manager has no component of this name itself; the refusal has to come from the binding it
  // finds in the naming service, which the message names.
  EXPECT_TRUE(has(
      testsupport::readFile(dir_ + "/other.err"),
      "p-1.a_b.rtc is bound in naming service " + ns_.hostPort() + " to a component that answers"))
      << testsupport::readFile(dir_ + "/other.err");
  other.stop();
  // The delete goes to the first manager after the second has stopped, which shows that its
  // component outlived the clash.
  EXPECT_EQ(run({"mgr", mgr_, "delete", "p-1.a_b"}).status, 0);
  EXPECT_EQ(run({"ls", context_}).out, "manager.mgr\n") << "the first one's binding stayed";
}

TEST_F(Mgr, ASlaveRegistersWithItsMasterWhichListsItsComponents) {
  // The slave runs without the naming service, so its component can be seen here through the
  // master alone.
  testsupport::Process slave(
      {RTCD_PATH, "-o", "naming.enable:NO", "-o",
       "corba.master_manager:127.0.0.1:" + std::to_string(masterPort_), "-o",
       "manager.modules.load_path:" + dir_, "-o", "manager.modules.preload:TestProbe.so", "-o",
       "manager.components.precreate:Probe", "-o", "manager.refstring_path:" + dir_ + "/slave.ref"},
      testsupport::ProcessOptions{dir_, {}, dir_ + "/slave.out", dir_ + "/slave.err", ""});
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        // The master has no component of its own in this test, so this exact text means that the
        // slave has registered and answers for its probe.
        return run({"mgr", mgr_, "components"}).out == "Probe0 (Probe)\n";
      },
      15, 0.1))
      << testsupport::readFile(dir_ + "/slave.err");
  EXPECT_TRUE(has(run({"cat", mgr_}).out, "  Slaves:     1\n"));
  // With naming switched off the slave has no path to be addressed by; the reference it wrote to
  // slave.ref takes its place.
  EXPECT_EQ(run({"mgr", testsupport::readFile(dir_ + "/slave.ref"), "shutdown"}).status, 0);
  // Waiting for the exit makes sure that the slave has finished its shutdown before the master's
  // count is read.
  EXPECT_EQ(testsupport::exitCode(slave.wait(10)), 0);
  // The slave said goodbye.
  EXPECT_TRUE(has(run({"cat", mgr_}).out, "  Slaves:     0\n  Components: none\n"));
}

// The master of the fixture with one slave (four probes, bound in the
// naming service), both checking their registration every 0.2 s.
class MgrSlave : public RtcdFixture {
 protected:
  // The master must be up first, as the slave is given its port. The wait at the end returns when
  // the master lists the four probes, so each test starts with a completed registration.
  void SetUp() override {
    startRtcd({PROBE_MODULE}, {"-o", "naming.update.interval:0.2"});
    slave_ = testsupport::Process(
        {RTCD_PATH, "-o", "corba.nameservers:" + ns_.hostPort(), "-o",
         "corba.master_manager:127.0.0.1:" + std::to_string(masterPort_), "-o",
         "manager.modules.load_path:" + dir_, "-o", "manager.modules.preload:TestProbe.so", "-o",
         "manager.components.precreate:Probe,Probe,Probe,Probe", "-o", "naming.update.interval:0.2",
         "-o", "manager.refstring_path:" + dir_ + "/slave.ref"},
        testsupport::ProcessOptions{dir_, {}, dir_ + "/slave.out", dir_ + "/slave.err", ""});
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
          return run({"mgr", mgr_, "components"}).out == kAll;
        },
        15, 0.1))
        << testsupport::readFile(dir_ + "/slave.err");
    // An ORB inside the test process, for calls on the managers that the rtc program is not used
    // for.
    int argc = 0;
    orb_ = CORBA::ORB_init(argc, nullptr);
  }
  void TearDown() override {
    // A process held by SIGSTOP does not act on a termination request until it is continued, and a
    // test may fail while the slave is held. For a running slave the signal changes nothing.
    slave_.signal(SIGCONT);
    slave_.stop();
    // Called last, since the slave keeps its output files in dir_ and is registered with the
    // master that the base class ends.
    RtcdFixture::TearDown();
  }
  // Turns the text of a reference file into a manager reference. The caller owns the result and
  // keeps it in a Manager_var; it is nil when the object is not a manager.
  RTM::Manager_ptr ref(const std::string& ior) {
    CORBA::Object_var obj = orb_->string_to_object(ior.c_str());
    return RTM::Manager::_narrow(obj);
  }

  // What the master prints while the slave is registered: the master holds no components, so the
  // four lines come from the slave.
  static constexpr const char* kAll =
      "Probe0 (Probe)\nProbe1 (Probe)\nProbe2 (Probe)\nProbe3 (Probe)\n";
  testsupport::Process slave_;
  CORBA::ORB_var orb_;
};

TEST_F(MgrSlave, ARegistrationThatClosesALoopIsRefused) {
  RTM::Manager_var master = ref(testsupport::readFile(dir_ + "/manager.ref"));
  RTM::Manager_var slave = ref(testsupport::readFile(dir_ + "/slave.ref"));
  // The master is already above this slave. Taking it as a slave too would put each below the
  // other, and a listing that asks the slaves in turn would have no end.
  EXPECT_EQ(slave->add_slave_manager(master), RTC::BAD_PARAMETER);
  // The same loop, asked for from the other side, and then the shortest one, a manager as its own
  // slave.
  EXPECT_EQ(master->add_master_manager(slave), RTC::BAD_PARAMETER);
  EXPECT_EQ(master->add_slave_manager(master), RTC::BAD_PARAMETER);
  // The slave's list must be empty: a refusal that left the entry behind would still close the
  // loop. The _var frees the returned list.
  RTM::ManagerList_var slaves = slave->get_slave_managers();
  EXPECT_EQ(slaves->length(), 0u);
  // The registration made in SetUp has to survive the refused ones.
  EXPECT_EQ(run({"mgr", mgr_, "components"}).out, kAll);
  EXPECT_TRUE(has(testsupport::readFile(dir_ + "/slave.err"), "is not taken as a slave"));
}

// A stopped slave (SIGSTOP) accepts connections and never answers.
TEST_F(MgrSlave, AStoppedSlaveIsLeftOutDroppedAndTakenBackWhenItAnswers) {
  slave_.signal(SIGSTOP);
  RunResult listed = run({"mgr", mgr_, "components"});
  // A slave that does not answer makes the listing shorter, not a failure: exit status 0, nothing
  // on standard output, and the gap explained on standard error.
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "");
  EXPECT_TRUE(has(listed.err, "its slave manager at 127.0.0.1:")) << listed.err;
  EXPECT_TRUE(has(listed.err, "did not answer; its components are not listed")) << listed.err;
  std::string err = testsupport::readFile(dir_ + "/rtcd.err");
  // rtcd records the call that ran into its time limit, which shows that the slave was asked and
  // not skipped.
  EXPECT_TRUE(has(err, "did not answer get_component_profiles (timed out")) << err;
  EXPECT_EQ(run({"mgr", mgr_, "components"}).status, 0) << "a dropped slave costs nothing";

  // Four components that do not answer cost the listing one bound
  // together, not a call time limit each.
  RunResult ls = run({"ls", "-l", context_}, 12);
  EXPECT_EQ(ls.status, 0) << ls.err;
  // The probes are still bound in the naming service although their process is held, so ls shows
  // them with the state Unknown.
  EXPECT_TRUE(has(ls.out, "Unknown   Probe3.rtc\n")) << ls.out;

  slave_.signal(SIGCONT);
  // Nothing is asked of the slave here: its own check, every 0.2 s, has to notice that the master
  // dropped it and register again.
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        return run({"mgr", mgr_, "components"}).out == kAll;
      },
      30, 0.1));
  // The slave writes its line once the master's answer reaches it, which
  // can be after the master already lists it.
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        return has(testsupport::readFile(dir_ + "/slave.err"), "registered again as a slave of");
      },
      10, 0.05))
      << testsupport::readFile(dir_ + "/slave.err");
}

TEST_F(MgrSlave, ASlaveWhoseLastComponentIsDeletedEndsSayingWhy) {
  // The deletes go to the slave directly, as it is the manager that holds the probes.
  const std::string slave = testsupport::readFile(dir_ + "/slave.ref");
  for (const char* name : {"Probe0", "Probe1", "Probe2", "Probe3"}) {
    // The fourth delete must also return status 0, so the slave has to answer the call before it
    // ends.
    EXPECT_EQ(run({"mgr", slave, "delete", name}).status, 0);
  }
  EXPECT_EQ(testsupport::exitCode(slave_.wait(10)), 0);
  // Compared in full after the exit, so this one message is all that the slave may have written on
  // its error output.
  EXPECT_EQ(testsupport::readFile(dir_ + "/slave.err"),
            "manager: its last component is gone, so it ends (manager.shutdown_on_nortcs is YES; "
            "NO keeps it running)\n");
}

// A naming service that restarts empty gets the master's binding again at
// the next naming update (naming.update.interval).
class MgrNaming : public RtcdFixture {
 protected:
  // The short interval lets the rebinding show within the test's limit of 10 s.
  void SetUp() override { startRtcd({PROBE_MODULE}, {"-o", "naming.update.interval:0.2"}); }
};

TEST_F(MgrNaming, AMasterIsBoundAgainInANamingServiceThatComesBack) {
  // The port is noted before the stop, because the new service must listen where rtcd was told to
  // find the old one.
  int port = ns_.port();
  ns_.stop();
  testsupport::NamingService again(port);
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        // The new service starts empty, so this entry can only come from the master binding itself
        // again.
        return run({"ls", context_}).out == "manager.mgr\n";
      },
      10, 0.1));
  EXPECT_EQ(run({"mgr", mgr_, "components"}).status, 0);
}

}  // namespace
}  // namespace rtctool
