// A module host for the end-to-end tests of rtc mgr and the system files:
// rtcd as a master manager (its remote object bound as manager.mgr in a
// private naming service, its fixed port a free loopback port), in a
// temporary working folder that is also its module load path and holds
// copies of the given modules. Stopped and removed when the fixture ends.
#ifndef RTC_TOOL_RTCD_SUPPORT_H
#define RTC_TOOL_RTCD_SUPPORT_H

#include <string>
#include <vector>

#include "e2e_support.h"

namespace rtctool {

class RtcdFixture : public ComponentFixture {
 protected:
  void startRtcd(const std::vector<std::string>& modules,
                 const std::vector<std::string>& options = {}) {
    dir_ = testsupport::tempDir("rtc_mgr");
    for (const std::string& f : modules) {
      testsupport::writeFile(dir_ + f.substr(f.rfind('/')), testsupport::readFile(f));
    }
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    host_ = host;
    context_ = "/" + ns_.hostPort() + "/" + host_ + ".host_cxt";
    mgr_ = context_ + "/manager.mgr";
    masterPort_ = testsupport::freePort();
    std::vector<std::string> argv = {
        RTCD_PATH, "-d",
        "-o",      "corba.nameservers:" + ns_.hostPort(),
        "-o",      "corba.master_manager:127.0.0.1:" + std::to_string(masterPort_),
        "-o",      "manager.modules.load_path:" + dir_,
        "-o",      "manager.refstring_path:" + dir_ + "/manager.ref"};
    argv.insert(argv.end(), options.begin(), options.end());
    component_ = testsupport::Process(
        argv, testsupport::ProcessOptions{dir_, {}, dir_ + "/rtcd.out", dir_ + "/rtcd.err", ""});
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
          return run({"mgr", mgr_, "components"}).status == 0;
        },
        15, 0.1))
        << "rtcd did not come up: " << testsupport::readFile(dir_ + "/rtcd.err");
  }

  std::string mgr_;
  std::string context_;
  int masterPort_ = 0;
};

inline bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace rtctool

#endif
