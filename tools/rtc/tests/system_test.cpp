// rtc up, down and save on three probe components that rtcd creates from
// the probe module: up makes the system the file describes, a second up
// changes nothing, save then down then up gives the same connections and
// settings back, down removes what up made; and files with faults are
// refused with the file, the line and the fault, before anything changes.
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
};

TEST_F(System, UpIsIdempotentAndSaveDownUpGivesTheSameSystemBack) {
  std::string file = write("three.yaml", kSystem);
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
