// rtcd loads the component modules its configuration names, creates the
// components, and reports a module it cannot load in one line while it
// keeps running.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/process.h"

namespace {

// Both paths lie in the build tree, so the tests use the rtcd and the module just built, not
// installed ones.
const std::string kRtcd = std::string(RTM_BINARY_DIR) + "/rtcd/rtcd";
const std::string kModules = std::string(RTM_BINARY_DIR) + "/tests/modules";

// Runs rtcd without naming, so no naming service is needed and stderr stays free of naming
// warnings. The tests rely on that when they compare stderr exactly or count its lines.
testsupport::Process rtcd(const std::vector<std::string>& options) {
  std::vector<std::string> argv = {kRtcd, "-o", "naming.enable: NO"};
  argv.insert(argv.end(), options.begin(), options.end());
  return testsupport::Process(argv);
}

TEST(Rtcd, LoadsAModuleAndCreatesItsComponent) {
  // The first directory does not exist, so the module is found only if the search goes on to the
  // next one.
  testsupport::Process proc = rtcd({"-o", "manager.modules.load_path: /nonexistent, " + kModules,
                                    "-o", "manager.modules.preload: TestProbe.so", "-o",
                                    "manager.components.precreate: Probe?probe.print=YES"});
  ASSERT_TRUE(testsupport::waitFor(
      [&] { return proc.out().find("Probe0 onStartup\n") != std::string::npos || !proc.running(); },
      10.0))
      << proc.err();
  EXPECT_EQ(proc.err(), "");
  proc.signal(SIGTERM);
  EXPECT_EQ(testsupport::exitCode(proc.wait(10.0)), 0);
  EXPECT_NE(proc.out().find("Probe0 onFinalize\n"), std::string::npos) << proc.out();
}

// No signal is sent: with no component and a delay of 0.2 seconds, rtcd has to end by itself well
// within the wait.
TEST(Rtcd, WithAutomaticShutdownAnIdleRtcdEndsItself) {
  testsupport::Process proc =
      rtcd({"-o", "manager.shutdown_auto: YES", "-o", "manager.auto_shutdown_duration: 0.2"});
  EXPECT_EQ(testsupport::exitCode(proc.wait(10.0)), 0);
  EXPECT_EQ(proc.err(), "manager: no component, so it ends (manager.shutdown_auto is YES)\n");
}

TEST(Rtcd, AModuleThatCannotBeLoadedGivesOneLineAndRtcdKeepsRunning) {
  std::string dir = testsupport::tempDir("rtcd");
  // The same library under another name lacks the entry function that name implies.
  testsupport::writeFile(dir + "/Other.so", testsupport::readFile(kModules + "/TestProbe.so"));
  struct Row {
    std::string preload;
    std::vector<std::string> named;  // what the line must name
  };
  // Four ways to fail: a file in no search directory, a library without the entry function derived
  // from its name (Other.so implies OtherInit), an entry function given explicitly in parentheses,
  // and an absolute path with no file.
  const Row rows[] = {
      {"Missing.so", {"Missing.so", "MissingInit", kModules}},
      {"Other.so", {dir + "/Other.so", "OtherInit"}},
      {"TestProbe.so(NoSuchInit)", {kModules + "/TestProbe.so", "NoSuchInit"}},
      {dir + "/Absent.so", {dir + "/Absent.so", "AbsentInit"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.preload);
    testsupport::Process proc = rtcd({"-o", "manager.modules.load_path: " + kModules + "," + dir,
                                      "-o", "manager.modules.preload: " + row.preload});
    // Waits for the message or for an early end; the check for a running process below tells the
    // two apart.
    ASSERT_TRUE(testsupport::waitFor([&] { return !proc.err().empty() || !proc.running(); }, 10.0));
    std::string err = proc.err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    for (const std::string& name : row.named) {
      EXPECT_NE(err.find(name), std::string::npos) << name << " in: " << err;
    }
    EXPECT_TRUE(proc.running());
    proc.signal(SIGTERM);
    EXPECT_EQ(testsupport::exitCode(proc.wait(10.0)), 0);
  }
  testsupport::removeTree(dir);
}

}  // namespace
