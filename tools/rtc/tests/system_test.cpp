// rtc up, down and save on probe components that rtcd creates from the
// probe module (and mimic_comp, a probe in a process of its own): up makes
// the system the file describes (--dry-run only prints the plan), a second
// up changes nothing, save then down then up gives the same connections and
// settings back, down removes what up made; files with faults are refused
// with the file and the line of every fault before anything changes, and so
// are ports that cannot be joined; a change that fails is taken back; down
// goes on past a dead component and an unreachable manager; --wait waits
// for a component that is still starting; components of a process of the
// file's live in a module host that up starts and down ends.
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "rtcd_support.h"
#include <peer/system_file.h>

namespace rtctool {
namespace {

const char* const kSystem = R"(# three probes in a row
naming: %NAMING%
components:
  - name: a
    manager: "%h.host_cxt/manager.mgr"
    module: TestProbe.so
    type: Probe
    instance: ProbeA
  - name: b
    manager: "%h.host_cxt/manager.mgr"
    type: Probe
    instance: ProbeB
    active_set: default
    configuration:
      default: {gain: "2.5"}
  - {name: c, manager: "%h.host_cxt/manager.mgr", type: Probe, instance: ProbeC}
connections:
  - {from: a:out, to: b:in, subscription: new, policy: skip, buffer: 8}
  - {from: b:out, to: c:in, subscription: periodic, rate: 50, name: b_to_c}
activation: [a, b, c]
)";

class System : public RtcdFixture {
 protected:
  void SetUp() override { startRtcd({PROBE_MODULE}); }

  std::string write(const std::string& name, std::string text) {
    std::string::size_type at = text.find("%NAMING%");
    if (at != std::string::npos) text.replace(at, 8, ns_.hostPort());
    std::string path = dir_ + "/" + name;
    testsupport::writeFile(path, text);
    return path;
  }

  std::string path(const std::string& instance) const { return context_ + "/" + instance + ".rtc"; }

  // Each connector of a component as "name: ports, properties that up
  // sets", without the ids and the references that differ per connection.
  std::string connectors(const std::string& instance) {
    std::istringstream cat(run({"cat", path(instance)}).out);
    std::string line;
    std::string out;
    const std::regex connector("^    Connector (\\S+) \\(id .*\\)$");
    const std::regex kept(
        "^      (Ports:.*|dataport\\.(subscription_type|publisher\\.push_policy|"
        "publisher\\.push_rate|buffer\\.length): .*)$");
    std::smatch m;
    while (std::getline(cat, line)) {
      if (std::regex_match(line, m, connector)) out += m[1].str() + "\n";
      if (std::regex_match(line, kept)) out += line + "\n";
    }
    return out;
  }

  std::string states() {
    std::string out;
    for (const char* p : {"ProbeA", "ProbeB", "ProbeC"}) out += run({"state", path(p)}).out;
    return out;
  }

  bool allActive() {
    return testsupport::waitFor([&] { return states() == "Active\nActive\nActive\n"; }, 10, 0.05);
  }

  // mimic_comp (ports q_arm_ref_in, q_cur_in, image_in of TimedLongSeq,
  // q_ref_out, ...) as Probe0 in a process of its own, on a lock-step
  // context; the path is bound when it answers.
  testsupport::Process startProbe() {
    testsupport::Process p(
        {RTC_TEST_PROGS_DIR "/mimic_comp", "-o", "corba.nameservers:" + ns_.hostPort(), "-o",
         "exec_cxt.periodic.type:SynchExtTriggerEC", "-o", "corba.endpoints:127.0.0.1:"},
        testsupport::ProcessOptions{dir_, {}, dir_ + "/probe.out", dir_ + "/probe.err", ""});
    return p;
  }

  bool answers(const std::string& instance) {
    return testsupport::waitFor(
        [&] {
          return run({"state", path(instance)}).status == 0;
        },
        15, 0.1);
  }

  // A probe "There" that rtcd makes before the test's file is brought up.
  void createThere() {
    ASSERT_EQ(run({"mgr", mgr_, "load", "TestProbe.so"}).status, 0);
    ASSERT_EQ(run({"mgr", mgr_, "create", "Probe?instance_name=There"}).status, 0);
  }

  // The manager's components, one "<instance> (<type>)" line each.
  std::string components() { return run({"mgr", mgr_, "components"}).out; }
};

TEST_F(System, UpIsIdempotentAndSaveDownUpGivesTheSameSystemBack) {
  std::string file = write("three.yaml", kSystem);
  RunResult plan = run({"up", "--dry-run", file});
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(plan.out, "load TestProbe.so into " + mgr_ +
                          "\ncreate a (ProbeA)\ncreate b (ProbeB)\ncreate c (ProbeC)\n"
                          "connect a:out -> b:in\nconnect b:out -> c:in\n"
                          "set b default.gain = 2.5\nactivate set default of b\n"
                          "activate a\nactivate b\nactivate c\n");
  EXPECT_EQ(components(), "") << "a dry run changes nothing";
  EXPECT_EQ(run({"mgr", mgr_, "modules"}).out.find("Loaded:\n  "), std::string::npos);

  RunResult up = run({"up", file});
  ASSERT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(up.out, "loaded TestProbe.so into " + mgr_ +
                        "\ncreated a (ProbeA)\ncreated b (ProbeB)\ncreated c (ProbeC)\n"
                        "connected a:out -> b:in\nconnected b:out -> c:in\n"
                        "set b default.gain = 2.5\nactivated a\nactivated b\nactivated c\n");
  ASSERT_TRUE(allActive());
  const std::string b = connectors("ProbeB");
  EXPECT_EQ(b,
            "out_in\n      Ports: ProbeA.out, ProbeB.in\n"
            "      dataport.subscription_type: new\n      dataport.publisher.push_policy: skip\n"
            "      dataport.buffer.length: 8\n"
            "b_to_c\n      Ports: ProbeB.out, ProbeC.in\n"
            "      dataport.subscription_type: periodic\n"
            "      dataport.publisher.push_rate: 50\n");
  std::string catB = run({"cat", path("ProbeB")}).out;

  RunResult again = run({"up", file});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "") << "a second up changes nothing";
  EXPECT_EQ(run({"up", "--dry-run", file}).out, "") << "nor plans anything";
  EXPECT_EQ(run({"cat", path("ProbeB")}).out, catB) << "the same connectors, ids included";

  std::string saved = dir_ + "/saved.yaml";
  RunResult save = run({"save", saved, path("ProbeA"), path("ProbeB"), path("ProbeC")});
  ASSERT_EQ(save.status, 0) << save.err;
  std::string text = testsupport::readFile(saved);
  EXPECT_TRUE(has(text, "activation: [ProbeA, ProbeB, ProbeC]")) << text;
  EXPECT_TRUE(has(text, "gain: \"2.5\"")) << text;

  RunResult down = run({"down", saved});
  EXPECT_EQ(down.status, 0) << down.err;
  EXPECT_EQ(down.out,
            "deactivated ProbeC\ndeactivated ProbeB\ndeactivated ProbeA\n"
            "disconnected ProbeA:out -> ProbeB:in\ndisconnected ProbeB:out -> ProbeC:in\n");
  EXPECT_EQ(connectors("ProbeB"), "");
  EXPECT_TRUE(
      testsupport::waitFor([&] { return states() == "Inactive\nInactive\nInactive\n"; }, 10, 0.05));
  ASSERT_EQ(run({"conf", path("ProbeB"), "set", "gain", "9"}).status, 0);

  RunResult back = run({"up", saved});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(connectors("ProbeB"), b);
  EXPECT_TRUE(has(run({"conf", path("ProbeB")}).out, "default (active)\n  gain: 2.5\n"));
  EXPECT_TRUE(allActive());

  RunResult end = run({"down", file});
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_TRUE(has(end.out, "deleted a\ndeleted b\ndeleted c\n")) << end.out;
  EXPECT_EQ(run({"mgr", mgr_, "components"}).out, "");
  EXPECT_EQ(run({"ls", context_}).out, "manager.mgr\n");
}

// Components in a process of their own: up starts the host in the file's
// folder and creates them there, each on its own context (the periodic one
// at its own rate runs the activation by itself); down ends the host.
TEST_F(System, ProcessesAreStartedByUpAndEndedByDown) {
  const std::string file = write("pair.yaml", R"(naming: %NAMING%
module_path: ["."]
components:
  - {name: a, process: pair, module: TestProbe.so, type: Probe, instance: PairA,
     context: PeriodicExecutionContext, rate: 200}
  - {name: b, process: pair, type: Probe, instance: PairB, context: SynchExtTriggerEC}
connections:
  - {from: a:out, to: b:in}
activation: [a]
)");
  RunResult up = run({"up", file});
  ASSERT_EQ(up.status, 0) << up.err;
  const std::string pair = context_ + "/pair.mgr";
  EXPECT_EQ(up.out, "started process pair in " + dir_ + "\nloaded TestProbe.so into " + pair +
                        "\ncreated a (PairA)\ncreated b (PairB)\nconnected a:out -> b:in\n"
                        "activated a\n");
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        return has(run({"cat", path("PairA")}).out, "Execution context 0: Active, 200 Hz");
      },
      10, 0.05));
  EXPECT_TRUE(has(run({"cat", path("PairB")}).out, "Execution context 0: Inactive, 1000 Hz"));
  EXPECT_EQ(access((dir_ + "/pair.err").c_str(), F_OK), 0) << "the host runs in the file's folder";
  EXPECT_EQ(run({"up", file}).out, "") << "a second up changes nothing";

  RunResult down = run({"down", file});
  EXPECT_EQ(down.status, 0) << down.err;
  EXPECT_TRUE(has(down.out, "deleted b\nended process pair\n")) << down.out;
  EXPECT_EQ(run({"ls", context_}).out, "manager.mgr\n");
  EXPECT_EQ(run({"down", file}).out, "") << "nothing left to take down";
}

TEST_F(System, FaultyFilesAreRefusedWithFileAndLineBeforeAnyChange) {
  const std::string created =
      "  - {name: a, manager: \"%h.host_cxt/manager.mgr\", "
      "module: TestProbe.so, type: Probe, instance: ProbeA}\n";
  struct Row {
    std::string text;
    int line;
    std::string message;
  };
  const Row rows[] = {
      {"components: [\n", 2, "not valid YAML"},
      {"- a\n- b\n", 1, "the file must be a mapping with components"},
      {"components: []\n", 1, "components must be a non-empty list"},
      {"naming: %NAMING%\ncompnents:\n" + created, 2, "unknown key 'compnents' in the file"},
      {"components:\n  - {path: /127.0.0.1/x.rtc}\n", 2, "a component needs a name"},
      {"components:\n  - {name: a, path: /h/a.rtc, colour: red}\n", 2, "unknown key 'colour'"},
      {"components:\n  - {name: a, path: /h/a.rtc, manager: /h/m.mgr}\n", 2,
       "component a: give either a path or a manager"},
      {"components:\n  - {name: a, manager: /h/m.mgr, type: Probe}\n", 2,
       "component a: a component made by a manager needs a type and an instance name"},
      {"components:\n  - {name: a, path: /h/a.rtc}\n  - {name: a, path: /h/b.rtc}\n", 3,
       "component name a is used twice"},
      {"components:\n  - {name: a, path: a.rtc}\n", 2,
       "component a: the relative path 'a.rtc' needs a naming entry"},
      {"components:\n  - {name: a, path: /h/a.rtc, configuration: {default: [1]}}\n", 2,
       "component a: configuration set default must map names to values"},
      {"naming: %NAMING%\ncomponents:\n" + created + "connections:\n  - {from: a:out, to: z:in}\n",
       5, "port 'z:in' names no component of this file"},
      {"naming: %NAMING%\ncomponents:\n" + created + "connections:\n  - {from: a.out, to: a:in}\n",
       5, "port 'a.out' must be <component name>:<port name>"},
      {"naming: %NAMING%\ncomponents:\n" + created +
           "connections:\n  - {from: a:out, to: a:in, subscription: sometimes}\n",
       5, "subscription must be flush, new or periodic, not 'sometimes'"},
      {"naming: %NAMING%\ncomponents:\n" + created +
           "connections:\n  - {from: a:out, to: a:in, subscription: periodic}\n",
       5, "a periodic subscription needs a rate"},
      {"naming: %NAMING%\ncomponents:\n" + created +
           "connections:\n  - {from: a:out, to: a:in, policy: all, buffer: -3}\n",
       5, "buffer must be a positive number, not '-3'"},
      {"naming: %NAMING%\ncomponents:\n" + created +
           "connections:\n  - {from: a:out, to: a:in, buffer: 2.5}\n",
       5, "buffer must be a whole number of samples, not '2.5'"},
      {"naming: %NAMING%\ncomponents:\n" + created +
           "connections:\n  - {from: a:out, to: a:in, buffer: 5000}\n",
       5, "buffer 5000 is above the ports' limit of 1024 samples"},
      {"naming: %NAMING%\ncomponents:\n" + created + "connections:\n  - {from: a:out, to: a:out}\n",
       5, "connection a:out -> a:out joins a port to itself"},
      {"naming: %NAMING%\ncomponents:\n" + created + "activation: [a, z]\n", 4,
       "activation names no component 'z'"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string file = write("bad" + std::to_string(++n) + ".yaml", row.text);
    for (const char* verb : {"up", "down"}) {
      RunResult r = run({verb, file});
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(has(r.err, file + ":" + std::to_string(row.line) + ": " + row.message)) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_EQ(run({"mgr", mgr_, "modules"}).out.find("Loaded:\n  "), std::string::npos);

  // Every fault of a file, each at its line, not only the first.
  std::string many = write("many.yaml",
                           "naming: %NAMING%\ncomponents:\n"
                           "  - {name: a, path: /h/a.rtc, colour: red}\n"
                           "  - {name: b, manager: /h/m.mgr, type: Probe}\n"
                           "connections:\n"
                           "  - {from: a:out, to: z:in}\n"
                           "  - {from: a:out, to: b:in, subscription: sometimes}\n"
                           "activation: [a, y]\n");
  RunResult all = run({"up", many});
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.err, "rtc up: " + many + ":3: unknown key 'colour' in a component" +
                         " (known: active_set, configuration, context, instance, manager, "
                         "module, name, path, position, process, rate, type)\n" +
                         "rtc up: " + many +
                         ":4: component b: a component made by a manager needs a type and an "
                         "instance name\n" +
                         "rtc up: " + many + ":6: port 'z:in' names no component of this file\n" +
                         "rtc up: " + many +
                         ":7: subscription must be flush, new or periodic, not 'sometimes'\n" +
                         "rtc up: " + many + ":8: activation names no component 'y'\n");

  // A file far above the size limit is refused without being read (a
  // sparse file of 200 MB: reading it would take seconds and as much memory).
  std::string huge = dir_ + "/huge.yaml";
  testsupport::writeFile(huge, "components:\n");
  ASSERT_EQ(truncate(huge.c_str(), 200L << 20), 0);
  for (const char* verb : {"up", "down"}) {
    RunResult r = run({verb, huge});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("rtc ") + verb + ": the system file " + huge +
                         " is larger than 1048576 bytes; it was not read\n");
  }

  // A fault that only the running system shows: the port of a component
  // that exists. Nothing of the file is made.
  ASSERT_EQ(run({"mgr", mgr_, "load", "TestProbe.so"}).status, 0);
  ASSERT_EQ(run({"mgr", mgr_, "create", "Probe?instance_name=There"}).status, 0);
  std::string file = write("noport.yaml", "naming: %NAMING%\ncomponents:\n" + created +
                                              "  - {name: t, path: \"%h.host_cxt/There.rtc\"}\n"
                                              "connections:\n  - {from: a:out, to: t:nope}\n");
  RunResult r = run({"up", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      has(r.err, file + ":6: " + path("There") + " has no port 'nope' (its ports: in, out)"))
      << r.err;
  EXPECT_EQ(run({"mgr", mgr_, "components"}).out, "There (Probe)\n");

  // A type that the manager cannot make.
  file = write("notype.yaml",
               "naming: %NAMING%\ncomponents:\n  - {name: n, manager: "
               "\"%h.host_cxt/manager.mgr\", type: Nope, instance: Nope0}\n");
  r = run({"up", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(
      r.err, file + ":3: " + mgr_ +
                 " has no factory of type Nope and none of the modules Nope.so in its load path"))
      << r.err;
  EXPECT_EQ(run({"mgr", mgr_, "components"}).out, "There (Probe)\n");
}

// What up can check on the running system it checks before it changes
// anything: a connection of two in-ports, of two out-ports or of two data
// types is refused, every such fault at its line, and the component the
// file would create is not created. The ports of a component that up
// creates are known once it exists: a fault there takes the creation back.
TEST_F(System, PortsThatCannotBeJoinedAreRefusedBeforeAnyChange) {
  testsupport::Process probe = startProbe();
  ASSERT_TRUE(answers("Probe0")) << testsupport::readFile(dir_ + "/probe.err");
  createThere();
  const std::string head =
      "naming: %NAMING%\ncomponents:\n"
      "  - {name: a, manager: \"%h.host_cxt/manager.mgr\", type: Probe, instance: ProbeA}\n"
      "  - {name: t, path: \"%h.host_cxt/There.rtc\"}\n"
      "  - {name: p, path: \"%h.host_cxt/Probe0.rtc\"}\n"
      "connections:\n";
  std::string file = write("unjoinable.yaml", head +
                                                  "  - {from: t:in, to: p:q_cur_in}\n"
                                                  "  - {from: t:out, to: p:q_ref_out}\n"
                                                  "  - {from: t:out, to: p:image_in}\n"
                                                  "  - {from: a:out, to: t:in}\n");
  RunResult r = run({"up", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "rtc up: " + file +
                ":7: t:in and p:q_cur_in are both DataInPorts; a connection needs one of each\n"
                "rtc up: " +
                file +
                ":8: t:out and p:q_ref_out are both DataOutPorts; a connection needs one of each\n"
                "rtc up: " +
                file +
                ":9: type mismatch: t:out carries TimedDoubleSeq, p:image_in carries "
                "TimedLongSeq\n");
  EXPECT_EQ(components(), "There (Probe)\n");
  EXPECT_FALSE(has(run({"cat", path("There")}).out, "Connector"));

  file = write("created.yaml", head + "  - {from: a:in, to: t:in}\n");
  r = run({"up", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "created a (ProbeA)\nundo: deleted a\n");
  EXPECT_EQ(r.err, "rtc up: " + file +
                       ":7: a:in and t:in are both DataInPorts; a connection needs one of each\n");
  EXPECT_EQ(components(), "There (Probe)\n");
}

// A change that still fails (here the activation of a component in the
// Error state) takes back what this run changed, latest first, one line
// each: the activations, the configuration value, the new connectors, the
// replaced connector (made again with its id and properties) and the
// created component.
TEST_F(System, AFailedChangeTakesBackWhatTheRunChanged) {
  testsupport::Process probe = startProbe();
  ASSERT_TRUE(answers("Probe0")) << testsupport::readFile(dir_ + "/probe.err");
  createThere();
  // One value on q_cur_in makes the probe's cycle fail: Probe0 is in Error.
  ASSERT_EQ(run({"inject", path("Probe0") + ":q_cur_in", "1"}).status, 0);
  ASSERT_EQ(run({"activate", path("Probe0")}).status, 0);
  ASSERT_EQ(run({"tick", "-n", "3", path("Probe0")}).status, 0);
  ASSERT_EQ(run({"state", path("Probe0")}).out, "Error\n");
  RunResult kept =
      run({"connect", path("There") + ":out", path("Probe0") + ":q_arm_ref_in", "--name", "kept"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  const std::string id = kept.out.substr(0, kept.out.size() - 1);
  const std::string before = connectors("There");

  std::string file = write(
      "failing.yaml",
      "naming: %NAMING%\ncomponents:\n"
      "  - {name: a, manager: \"%h.host_cxt/manager.mgr\", type: Probe, instance: ProbeA}\n"
      "  - {name: t, path: \"%h.host_cxt/There.rtc\", configuration: {default: {gain: \"7\"}}}\n"
      "  - {name: p, path: \"%h.host_cxt/Probe0.rtc\"}\n"
      "connections:\n"
      "  - {from: t:out, to: p:q_arm_ref_in, subscription: new}\n"
      "  - {from: a:out, to: t:in}\n"
      "activation: [a, t, p]\n");
  RunResult r = run({"up", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rtc up: " + file + ":5: activating " + path("Probe0") +
                       " failed: PRECONDITION_NOT_MET (it is Error)\n");
  // Connector ids differ per run: each "(<id>)" of the new ones is cut.
  const std::string out =
      std::regex_replace(r.out, std::regex("(disconnected [^(]*) \\([-0-9a-f]+\\)"), "$1 (new)");
  EXPECT_EQ(out,
            "created a (ProbeA)\n"
            "replaced t:out -> p:q_arm_ref_in (" +
                id +
                " had other properties)\n"
                "connected a:out -> t:in\n"
                "set t default.gain = 7\n"
                "activated a\nactivated t\n"
                "undo: deactivated t\nundo: deactivated a\n"
                "undo: set t default.gain = 1\n"
                "undo: disconnected a:out -> t:in (new)\n"
                "undo: disconnected t:out -> p:q_arm_ref_in (new)\n"
                "undo: restored t:out -> p:q_arm_ref_in (" +
                id +
                ")\n"
                "undo: deleted a\n");
  EXPECT_EQ(components(), "There (Probe)\n");
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        return run({"state", path("There")}).out == "Inactive\n";
      },
      10, 0.05));
  // The kept connector as before, with its id, and the gain.
  EXPECT_EQ(connectors("There"), before);
  EXPECT_TRUE(has(run({"cat", path("There")}).out, "Connector kept (id " + id + ")"));
  EXPECT_TRUE(has(run({"conf", path("There")}).out, "default (active)\n  gain: 1\n"));
}

// down goes on past what does not answer, one line each, and still takes
// down the rest: a component whose process was killed (still bound in the
// naming service) and a manager that cannot be reached. up of the same
// file reports both and changes nothing.
TEST_F(System, DownGoesOnPastDeadComponentsAndManagers) {
  testsupport::Process probe = startProbe();
  ASSERT_TRUE(answers("Probe0")) << testsupport::readFile(dir_ + "/probe.err");
  const std::string reachable =
      "naming: %NAMING%\ncomponents:\n"
      "  - {name: a, manager: \"%h.host_cxt/manager.mgr\", module: TestProbe.so, type: Probe, "
      "instance: ProbeA}\n"
      "  - {name: b, manager: \"%h.host_cxt/manager.mgr\", type: Probe, instance: ProbeB}\n"
      "  - {name: p, path: \"%h.host_cxt/Probe0.rtc\"}\n";
  const std::string links =
      "connections:\n"
      "  - {from: a:out, to: b:in}\n"
      "  - {from: p:q_ref_out, to: a:in}\n"
      "activation: [a, p, b]\n";
  RunResult up = run({"up", write("reachable.yaml", reachable + links)});
  ASSERT_EQ(up.status, 0) << up.err;
  ASSERT_EQ(components(), "ProbeA (Probe)\nProbeB (Probe)\n");
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        return run({"state", path("ProbeB")}).out == "Active\n";
      },
      10, 0.05));
  probe.signal(SIGKILL);
  probe.wait(5);

  const std::string dead =
      "corbaloc:iiop:127.0.0.1:" + std::to_string(testsupport::freePort()) + "/manager";
  std::string file = write("all.yaml", reachable + "  - {name: g, manager: \"" + dead +
                                           "\", type: Probe, instance: Gone}\n" + links);
  RunResult again = run({"up", file});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_TRUE(has(again.err, file + ":5: " + path("Probe0") + ": get_component_profile: no answer"))
      << again.err;
  EXPECT_TRUE(has(again.err, file + ":6: component g: " + dead)) << again.err;

  RunResult down = run({"down", file});
  EXPECT_EQ(down.status, 1);
  EXPECT_EQ(down.out,
            "deactivated b\ndeactivated a\ndisconnected a:out -> b:in\n"
            "deleted a\ndeleted b\n");
  std::istringstream lines(down.err);
  std::string line;
  std::vector<std::string> failures;
  while (std::getline(lines, line)) failures.push_back(line);
  ASSERT_EQ(failures.size(), 2u) << down.err;
  EXPECT_TRUE(has(failures[0], "rtc down: " + file + ":5: " + path("Probe0") +
                                   ": get_owned_contexts: no answer"))
      << failures[0];
  EXPECT_TRUE(has(failures[1], "rtc down: " + file + ":6: component g: " + dead)) << failures[1];
  EXPECT_EQ(components(), "");
}

// up --wait waits for a component given by path that is still starting.
TEST_F(System, UpWaitsForComponentsGivenByPath) {
  std::string file = write("wait.yaml",
                           "naming: %NAMING%\ncomponents:\n"
                           "  - {name: p, path: \"%h.host_cxt/Probe0.rtc\"}\n"
                           "activation: [p]\n");
  RunResult early = run({"up", file});
  EXPECT_EQ(early.status, 1);
  EXPECT_TRUE(has(early.err, file + ":3: " + path("Probe0") + ": not found")) << early.err;

  testsupport::Process up = start({"up", "--wait", "20", file});
  testsupport::Process probe = startProbe();
  RunResult r = finish(up, 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "activated p\n");
}

}  // namespace
}  // namespace rtctool

namespace rtctool {
namespace {

// The demo brings its loop up from these files.
TEST(DemoSystemFiles, DescribeTheLoopOfEachMode) {
  for (const char* mode : {"free", "lockstep", "free-one-process", "lockstep-one-process"}) {
    SCOPED_TRACE(mode);
    peer::SystemFile system =
        peer::readSystemFile(std::string(SCENARIOS_DIR) + "/loop-" + mode + ".yaml");
    ASSERT_EQ(system.connections.size(), 3u);
    EXPECT_EQ(system.connections[1].from + ":" + system.connections[1].fromPort + " " +
                  system.connections[1].to + ":" + system.connections[1].toPort,
              "controller:q_ref_out plant:q_ref_in");
    EXPECT_EQ(system.connections[1].buffer, 1024);
    EXPECT_EQ(system.connections[2].toPort, "q_arm_ref_in");
  }
}

}  // namespace
}  // namespace rtctool
