// Every verb of rtc end to end, against the probe component (see
// progs/mimic_comp.cpp) in its own process, on a lock-step execution
// context so that each cycle happens exactly when a test ticks.
#include <csignal>

#include "e2e_support.h"

namespace rtctool {
namespace {

// Each test gets its own fixture object and SetUp runs first, so each test starts with a new
// Probe0 that is Inactive and has no connections. Several tests rely on that start state without
// setting it up themselves.
class Verbs : public ComponentFixture {
 protected:
  void SetUp() override { startComponent(RTC_TEST_PROGS_DIR "/mimic_comp", "Probe0"); }

  // Polls the component's profile until a connector of that name shows up. Verbs launched with
  // start run in parallel with the test, so a test has to wait here before it ticks or sends
  // anything that verb should see. The space after the name keeps a longer name with the same
  // beginning from matching.
  bool waitForConnector(const std::string& name) {
    return testsupport::waitFor(
        [&] { return profile().find("Connector " + name + " ") != std::string::npos; }, 10, 0.05);
  }
};

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(Verbs, LsAndCatShowTheNamingTreeAndTheProfile) {
  RunResult root = run({"ls", "/" + ns_.hostPort()});
  EXPECT_EQ(root.status, 0) << root.err;
  // Compared as a whole, so the host context must be the only entry at the root. The trailing
  // slash marks a context, while a component is listed without one.
  EXPECT_EQ(root.out, host_ + ".host_cxt/\n");
  RunResult lsLong = run({"ls", "-l", "/" + ns_.hostPort() + "/" + host_ + ".host_cxt"});
  EXPECT_EQ(lsLong.out, "Inactive  Probe0.rtc\n");

  RunResult cat = run({"cat", path_});
  EXPECT_EQ(cat.status, 0) << cat.err;
  // Each part is looked up on its own, so the profile may hold more than these. The image_in part
  // spans three lines to tie the data type to that port and not to another.
  for (const char* part :
       {"Probe0\n", "  Type name:   Probe\n", "  Vendor:      tabrimon\n",
        "  Execution context 0: Inactive, 1000 Hz\n", "  DataInPort: q_arm_ref_in\n",
        "  DataInPort: image_in\n    port.port_type: DataInPort\n"
        "    dataport.data_type: TimedLongSeq\n",
        "  DataOutPort: q_hand_cur_out\n"}) {
    EXPECT_TRUE(has(cat.out, part)) << part << " in\n" << cat.out;
  }
}

TEST_F(Verbs, LifeCycleThroughTheExecutionContext) {
  // Runs the verb anew on each call and returns only its standard output, so a failed call shows
  // up as a text mismatch.
  auto state = [&] { return run({"state", path_}).out; };
  EXPECT_EQ(state(), "Inactive\n");
  EXPECT_EQ(run({"activate", path_}).status, 0);
  EXPECT_EQ(state(), "Inactive\n") << "activation takes effect at the next cycle";
  EXPECT_EQ(run({"tick", path_}).status, 0);
  EXPECT_EQ(state(), "Active\n");

  RunResult again = run({"activate", path_});
  EXPECT_NE(again.status, 0);
  EXPECT_TRUE(has(again.err, "rtc activate: activate_component of " + path_ +
                                 " returned PRECONDITION_NOT_MET (it is Active)"))
      << again.err;

  EXPECT_EQ(run({"tick", "-n", "3", path_}).status, 0);
  RunResult stats = run({"stats", path_});
  EXPECT_TRUE(has(stats.out, "rate: 1000 Hz\n")) << stats.out;
  // Only the label is checked, not the count.
  EXPECT_TRUE(has(stats.out, "stats.cycles: ")) << stats.out;

  EXPECT_EQ(run({"deactivate", path_}).status, 0);
  EXPECT_EQ(run({"tick", path_}).status, 0);
  EXPECT_EQ(state(), "Inactive\n");

  EXPECT_EQ(run({"exit", path_}).status, 0);
  // Polled, because the component may still answer for a moment after the exit verb has returned.
  EXPECT_TRUE(testsupport::waitFor([&] { return run({"state", path_}).status != 0; }, 10, 0.1));
}

// record, and inject with --hold, keep their connections until stopped;
// SIGTERM makes them disconnect and end normally. An in-port without
// connections reads nothing, so a second connection into q_arm_ref_in keeps
// the samples of the file readable after that inject has ended.
TEST_F(Verbs, InjectedSamplesComeBackThroughRecordAsTheSameDoubles) {
  std::string csv = dir_ + "/rec.csv";
  // The recorder must be connected before the probe publishes, or it would miss samples. With -n 2
  // it ends by itself after the second one, which is what lets finish return further down.
  testsupport::Process record = start({"record", port("q_ref_out"), "-n", "2", "-t", "-o", csv});
  ASSERT_TRUE(waitForConnector("rtc_record"));
  ASSERT_EQ(run({"activate", path_}).status, 0);
  // Activation takes effect only at a cycle, so this tick makes the probe Active before any sample
  // is sent.
  ASSERT_EQ(run({"tick", path_}).status, 0);
  ASSERT_EQ(run({"connect", port("q_hand_cur_out"), port("q_arm_ref_in"), "--name", "keep"}).status,
            0);
  // The "--" ends the options, so that "-nan,0,0,0" is read as values although it begins with a
  // dash. Four values also stay clear of the lengths one, two and three, which make the probe
  // fail.
  testsupport::Process cur =
      start({"inject", "--hold", "30", "--", port("q_cur_in"), "-nan,0,0,0"});
  ASSERT_TRUE(waitForConnector("rtc_inject"));
  // The values are ones that a careless text conversion would lose: a tiny exponent, an infinity,
  // a negative zero and both signs of nan. The second line is shorter, so the sample length must
  // survive as well.
  testsupport::writeFile(dir_ + "/arm.csv", "0.1,-1e-300,inf,-0,nan\n-nan,3\n");
  // run waits for the verb to end, so both samples have been sent before the two ticks that
  // process them.
  RunResult arm = run(
      {"inject", "--hold", "0", "-r", "1000", port("q_arm_ref_in"), "--csv", dir_ + "/arm.csv"});
  ASSERT_EQ(arm.status, 0) << arm.err;
  ASSERT_EQ(run({"tick", "-n", "2", path_}).status, 0);

  RunResult recorded = finish(record);
  EXPECT_EQ(recorded.status, 0) << recorded.err;
  // The first column is the time added by -t. The gain is 1, so the values return unchanged, with
  // 0.1 written to 17 significant digits as 0.10000000000000001, enough to read back the same
  // double.
  EXPECT_EQ(testsupport::readFile(csv),
            "12.000000005,0.10000000000000001,-1e-300,inf,-0,nan\n12.000000005,-nan,3\n");

  cur.signal(SIGTERM);
  EXPECT_EQ(finish(cur).status, 0);
  // This removes the "keep" connection. The check after it then shows that record and both injects
  // took their own connectors away.
  EXPECT_EQ(run({"disconnect", port("q_arm_ref_in")}).status, 0);
  EXPECT_FALSE(has(profile(), "Connector")) << profile();
}

TEST_F(Verbs, ConnectAndDisconnect) {
  RunResult made = run({"connect", port("q_ref_out"), port("q_arm_ref_in"), "--name", "loop", "-p",
                        "dataport.buffer.length=4"});
  ASSERT_EQ(made.status, 0) << made.err;
  // The first line that connect prints is the connector's id, and the profile must show the same
  // one.
  std::string id = made.out.substr(0, made.out.find('\n'));
  std::string shown = profile();
  EXPECT_TRUE(has(shown, "Connector loop (id " + id +
                             ")\n      Ports: Probe0.q_ref_out, "
                             "Probe0.q_arm_ref_in\n"))
      << shown;
  EXPECT_TRUE(has(shown, "dataport.buffer.length: 4\n")) << shown;
  EXPECT_EQ(run({"disconnect", port("q_ref_out"), port("q_arm_ref_in")}).status, 0);
  EXPECT_FALSE(has(profile(), "Connector"));

  // Two different out-ports now feed one in-port. Naming just that in-port must remove both
  // connectors, whereas naming two ports, as above, removes what joins them.
  ASSERT_EQ(run({"connect", port("q_ref_out"), port("q_arm_ref_in")}).status, 0);
  ASSERT_EQ(run({"connect", port("dq_ref_out"), port("q_arm_ref_in")}).status, 0);
  EXPECT_EQ(run({"disconnect", port("q_arm_ref_in")}).status, 0);
  EXPECT_FALSE(has(profile(), "Connector"));
}

// The effect of a configuration change shows in what the probe publishes:
// q_ref_out is q_arm_ref_in times "gain". The component takes up a change
// when it is activated (and, while active, after each cycle), so each
// replay starts from an inactive probe.
TEST_F(Verbs, ConfListSetAndActivate) {
  RunResult listed = run({"conf", path_});
  EXPECT_EQ(listed.out, "default (active)\n  gain: 1\ndouble\n  gain: 2\n") << listed.err;
  // Replays a single table line and returns the q_ref_out row it gave. A replay leaves the probe
  // Active, so the next call first deactivates it and ticks once, since deactivation too waits for
  // a cycle. In "1,2;0,0,0,0" the first list goes to q_arm_ref_in and the second to q_cur_in, so a
  // gain of 3 gives "3,6".
  auto qRefOf = [&](const std::string& line) {
    if (run({"state", path_}).out == "Active\n") {
      EXPECT_EQ(run({"deactivate", path_}).status, 0);
      EXPECT_EQ(run({"tick", path_}).status, 0);
    }
    testsupport::writeFile(dir_ + "/line.txt", line + "\n");
    RunResult r = run({"replay", path_, dir_ + "/line.txt", "-o", dir_ + "/out"});
    EXPECT_EQ(r.status, 0) << r.err;
    return testsupport::readFile(dir_ + "/out/q_ref_out.csv");
  };
  // Without --set the change goes to the active set, here "default".
  EXPECT_EQ(run({"conf", path_, "set", "gain", "3"}).status, 0);
  EXPECT_EQ(run({"conf", path_, "list"}).out, "default (active)\n  gain: 3\ndouble\n  gain: 2\n");
  EXPECT_EQ(qRefOf("1,2;0,0,0,0"), "3,6\n");
  EXPECT_EQ(run({"conf", path_, "activate", "double"}).status, 0);
  EXPECT_EQ(qRefOf("1,2;0,0,0,0"), "2,4\n");
  // "double" is still active, so its gain of 2 keeps giving "2,4" although "default" now holds 5.
  EXPECT_EQ(run({"conf", path_, "set", "gain", "5", "--set", "default"}).status, 0);
  EXPECT_EQ(qRefOf("1,2;0,0,0,0"), "2,4\n") << "only the active set applies";
}

TEST_F(Verbs, ErrorsNameWhatIsWrongAndFail) {
  // A port that was free when picked, so that no naming service answers there.
  const int deadPort = testsupport::freePort();
  struct Row {
    std::vector<std::string> args;
    std::string message;
  };
  // The rows share one probe that stays Inactive and is never ticked. The reset row needs the
  // Inactive state, and the record row times out with 0 samples because no cycle runs to publish
  // one. Execution contexts count from 0, so index 1 is out of range when the component owns 1.
  const Row rows[] = {
      {{"state", "/127.0.0.1:" + std::to_string(deadPort) + "/x.host_cxt/Probe0.rtc"},
       "rtc state: cannot reach the naming service at 127.0.0.1:" + std::to_string(deadPort)},
      {{"cat", "/" + ns_.hostPort() + "/" + host_ + ".host_cxt/Nope0.rtc"},
       "rtc cat: /" + ns_.hostPort() + "/" + host_ + ".host_cxt/Nope0.rtc: not found"},
      {{"state", "/" + ns_.hostPort() + "/" + host_ + ".host_cxt"}, "is not a component"},
      {{"inject", port("nope"), "1"},
       "has no port 'nope'; its ports: q_arm_ref_in, q_cur_in, image_in, q_ref_out, dq_ref_out, "
       "ddq_ref_out, q_cur_out, q_hand_cur_out"},
      {{"inject", "--type", "TimedLongSeq", port("q_arm_ref_in"), "1"},
       "type mismatch: " + port("q_arm_ref_in") + " carries TimedDoubleSeq, not TimedLongSeq"},
      {{"connect", port("q_ref_out"), port("image_in")}, "type mismatch"},
      {{"connect", port("q_ref_out"), port("dq_ref_out")}, "are both DataOutPorts"},
      {{"inject", port("image_in"), "1.5"}, "values: value 1 is not an integer"},
      {{"inject", port("q_arm_ref_in"), "1,1e999"},
       "values: '1e999' is out of the range of a double"},
      {{"bogus"}, "rtc bogus: unknown verb; the verbs: ls, cat, connect, "},
      {{"inject", port("q_ref_out"), "1"}, "is a DataOutPort, not a DataInPort"},
      {{"record", port("q_arm_ref_in")}, "is a DataInPort, not a DataOutPort"},
      {{"activate", "-e", "1", path_}, "has no execution context 1 (it owns 1)"},
      {{"reset", path_}, "returned PRECONDITION_NOT_MET (it is Inactive)"},
      {{"disconnect", port("q_ref_out"), port("q_arm_ref_in")}, "no connector joins"},
      {{"conf", path_, "set", "nogain", "1"}, "has no parameter 'nogain' (its parameters: gain)"},
      {{"conf", path_, "activate", "nosuch"},
       "no configuration set 'nosuch' (its sets: default, double)"},
      {{"record", port("q_ref_out"), "-n", "1", "--timeout", "0.3"},
       "timed out after 0.3 s with 0 of 1"},
      {{"cat", "relative/Probe0.rtc"}, "is not absolute"},
  };
  auto check = [&](const Row& r) {
    std::string text;
    for (const std::string& a : r.args) text += a + " ";
    // Adds the row's arguments to any failure reported below, as all rows share these checks.
    SCOPED_TRACE(text);
    RunResult result = run(r.args);
    EXPECT_NE(result.status, 0);
    EXPECT_TRUE(has(result.err, r.message)) << result.err;
    // Position 0 means that nothing else was printed to standard error ahead of the message.
    EXPECT_EQ(result.err.find("rtc "), 0u) << result.err;
  };
  for (const Row& r : rows) check(r);
  EXPECT_FALSE(has(profile(), "Connector")) << "a failed verb leaves no connection behind";
}

// A component that stops answering (here: stopped by SIGSTOP, so that its
// connections are still accepted) makes the call time out instead of
// hanging the tool.
TEST_F(Verbs, APeerThatDoesNotAnswerTimesOut) {
  component_.signal(SIGSTOP);
  RunResult r = run({"state", path_}, 15);
  // Resumed right after the call and before the checks, since a stopped process cannot go on with
  // anything until it is continued.
  component_.signal(SIGCONT);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "timed out")) << r.err;
}

// The probe's rules: a q_cur_in sample of one value fails the cycle before
// it publishes, two values after it publishes, three fail onActivated;
// q_hand_cur_out counts the cycles run, so each line's row shows that its
// samples were run by exactly one cycle.
TEST_F(Verbs, ReplayRecoversFromFailingLinesWithoutLosingOne) {
  testsupport::writeFile(dir_ + "/table.txt",
                         "1,2;0.1,0.2,0.3,0.4\n"
                         "4;9\n"
                         "5,6;0.5,0.5,0.5,0.5\n"
                         "7;1,2\n"
                         "8;1,2,3\n"
                         "9;0,0,0,0\n"
                         "nan,-inf;\r\n");
  RunResult r = run({"replay", path_, dir_ + "/table.txt", "-o", dir_ + "/out/sub"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(has(r.err, "rtc replay: 3 of 7 lines failed: 2, 4, 5\n")) << r.err;
  EXPECT_TRUE(has(r.err, "rtc replay: line 2: the cycle failed")) << r.err;
  EXPECT_TRUE(has(r.err, "rtc replay: line 4: the cycle failed")) << r.err;
  EXPECT_TRUE(has(r.err, "rtc replay: line 5: the activation that read its samples failed"))
      << r.err;
  EXPECT_FALSE(has(r.err, "line 7")) << r.err;
  auto file = [&](const char* name) {
    return testsupport::readFile(dir_ + "/out/sub/" + name + ".csv");
  };
  EXPECT_EQ(file("q_ref_out"), "1,2\n\n5,6\n7\n\n9\nnan,-inf\n");
  EXPECT_EQ(file("q_hand_cur_out"), "1\n\n3\n4\n\n5\n6\n");
  EXPECT_EQ(file("dq_ref_out"),
            "0.10000000000000001,0.20000000000000001,0.29999999999999999,0.40000000000000002\n\n"
            "0.5,0.5,0.5,0.5\n1,2\n\n0,0,0,0\n\n");
  EXPECT_EQ(file("ddq_ref_out"), "\n\n\n\n\n\n\n");
  EXPECT_EQ(file("q_cur_out"), file("q_ref_out"));
  EXPECT_EQ(run({"state", path_}).out, "Active\n");
  EXPECT_FALSE(has(profile(), "Connector")) << profile();
}

TEST_F(Verbs, ReplayRefusesAMalformedTableBeforeTouchingTheController) {
  testsupport::writeFile(dir_ + "/table.txt", "1;2\n1,2\n3;x\n;\n");
  RunResult r = run({"replay", path_, dir_ + "/table.txt", "-o", dir_ + "/out"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "rtc replay: " + dir_ + "/table.txt:2: expected two comma lists"))
      << r.err;
  EXPECT_TRUE(has(r.err, "rtc replay: " + dir_ + "/table.txt:3: q_cur_in: 'x' is not a number"))
      << r.err;
  EXPECT_EQ(run({"state", path_}).out, "Inactive\n");
  EXPECT_TRUE(testsupport::readFile(dir_ + "/out/q_ref_out.csv").empty());
}

}  // namespace
}  // namespace rtctool
