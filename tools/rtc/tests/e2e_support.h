// Helpers of the end-to-end tests: a private naming service, a component
// program started in a temporary working folder, and runs of the rtc
// program with their status and output. Everything started is stopped and
// removed when the fixture ends, also when a test fails.
#ifndef RTC_TOOL_E2E_SUPPORT_H
#define RTC_TOOL_E2E_SUPPORT_H

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/naming.h"
#include "testsupport/process.h"
#include "testsupport/run.h"

namespace rtctool {

using testsupport::RunResult;

class ComponentFixture : public ::testing::Test {
 protected:
  // Starts the program in a new working folder holding copies of `files`,
  // with the naming service, a lock-step execution context and loopback
  // endpoints, and waits until `instance` answers.
  void startComponent(const std::string& program, const std::string& instance,
                      const std::vector<std::string>& files = {}) {
    dir_ = testsupport::tempDir("rtc_e2e");
    for (const std::string& f : files) {
      testsupport::writeFile(dir_ + f.substr(f.rfind('/')), testsupport::readFile(f));
    }
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    host_ = host;
    path_ = "/" + ns_.hostPort() + "/" + host_ + ".host_cxt/" + instance + ".rtc";
    component_ = testsupport::Process(
        {program, "-o", "corba.nameservers:" + ns_.hostPort(), "-o",
         "exec_cxt.periodic.type:SynchExtTriggerEC", "-o", "corba.endpoints:127.0.0.1:"},
        testsupport::ProcessOptions{
            dir_, {}, dir_ + "/component.out", dir_ + "/component.err", ""});
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
          return run({"state", path_}).status == 0;
        },
        15, 0.1))
        << "the component did not come up: " << testsupport::readFile(dir_ + "/component.err");
  }

  void TearDown() override {
    component_.stop();
    if (!dir_.empty()) testsupport::removeTree(dir_);
  }

  // Starts rtc with these arguments; the caller waits for it.
  testsupport::Process start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {RTC_TOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string base = dir_ + "/rtc" + std::to_string(++runs_);
    return testsupport::Process(
        argv, testsupport::ProcessOptions{dir_, {}, base + ".out", base + ".err", ""});
  }

  RunResult finish(testsupport::Process& p, double timeout_s = 20) {
    int status = p.wait(timeout_s);
    RunResult r;
    if (status == -1) {
      ADD_FAILURE() << "rtc did not end within " << timeout_s << " s";
      status = p.stop();
    }
    r.status = testsupport::exitCode(status);
    r.out = p.out();
    r.err = p.err();
    return r;
  }

  RunResult run(const std::vector<std::string>& args, double timeout_s = 20) {
    testsupport::Process p = start(args);
    return finish(p, timeout_s);
  }

  // The component's profile as rtc cat prints it.
  std::string profile() { return run({"cat", path_}).out; }

  std::string port(const std::string& name) const { return path_ + ":" + name; }

  testsupport::NamingService ns_;
  std::string dir_;
  std::string host_;
  std::string path_;
  testsupport::Process component_;
  int runs_ = 0;
};

}  // namespace rtctool

#endif
