// The module Tabrimon_controller.so under the module host rtcd: loading it
// opens the five data logs, and the manager creates the controller through
// the entry the module exports.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "testsupport/process.h"

namespace {

// The test expects each of these in the host's working directory, present but still empty.
const char* const kLogs[] = {"log_input.dat", "log_q_ref.dat", "log_output.dat", "log_q_cur.dat",
                             "log_q_ref_out.dat"};

TEST(Module, IsLoadedByTheModuleHostWhichCreatesTheController) {
  const std::string dir = testsupport::tempDir("module");
  const std::string module = MODULE_PATH;
  // The load path is MODULE_PATH cut before its last slash, so /a/b/x.so gives /a/b; preload then
  // names the module without a directory.
  testsupport::writeFile(dir + "/rtc.conf",
                         "logger.enable: NO\n"
                         "naming.enable: NO\n"
                         "corba.endpoints: 127.0.0.1:\n"
                         "exec_cxt.periodic.type: SynchExtTriggerEC\n"
                         "manager.modules.load_path: " +
                             module.substr(0, module.rfind('/')) +
                             "\n"
                             "manager.modules.preload: Tabrimon_controller.so\n"
                             "manager.components.precreate: Tabrimon_controller\n");
  testsupport::ProcessOptions options;
  // The relative rtc.conf is found through this directory, and the logs are looked for here.
  options.cwd = dir;
  testsupport::Process host({RTCD_PATH, "-f", "rtc.conf"}, options);
  // The files are checked after this text shows up, since before it the host may still be loading.
  EXPECT_TRUE(testsupport::waitFor(
      [&] { return host.out().find("---------- on Initialize ----------\n") != std::string::npos; },
      20))
      << host.out() << host.err();
  for (const char* log : kLogs) {
    const std::string path = dir + "/" + log;
    EXPECT_EQ(::access(path.c_str(), F_OK), 0) << log;
    EXPECT_EQ(testsupport::readFile(path), "") << log;
  }
  // The test puts just rtc.conf in the directory, so the gain file is missing; the host reports
  // that and must still exit with 0.
  EXPECT_NE(host.err().find("PDgain.dat not found\n"), std::string::npos) << host.err();

  host.signal(SIGINT);
  EXPECT_EQ(testsupport::exitCode(host.wait(20)), 0) << host.err();
  // Removed after the wait, because the host works in this directory until it ends.
  testsupport::removeTree(dir);
}

}  // namespace
