// Installing the middleware layer: `cmake --install` of this build into a
// temporary prefix gives the layout, the pkg-config file and the rtm-config
// script that SDK users' build files rely on, and a component written the way
// those users write one builds from it with either tool alone.
#include "testsupport/process.h"
#include "testsupport/run.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::RunResult;

// Runs a shell command line and waits for it.
RunResult run(const std::string& command, double timeout_s,
              const std::vector<std::string>& env = {}) {
  testsupport::ProcessOptions options;
  options.env = env;
  // Going through the shell lets callers use command substitution, variables and several commands
  // in one line.
  return testsupport::runToEnd({"/bin/sh", "-c", command}, timeout_s, options);
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

bool exists(const std::string& path) {
  struct stat st;
  // stat() follows symbolic links, so a library link whose target was not installed counts as
  // missing.
  return stat(path.c_str(), &st) == 0;
}

// An entry of the build's CMakeCache.txt, or fallback.
std::string cacheEntry(const std::string& name, const std::string& fallback) {
  std::ifstream cache(std::string(RTM_BINARY_DIR) + "/../CMakeCache.txt");
  std::string line;
  while (std::getline(cache, line)) {
    // Cache lines read NAME:TYPE=value. Comparing the colon too keeps CMAKE_CXX_COMPILER from
    // matching longer names such as CMAKE_CXX_COMPILER_AR.
    if (line.compare(0, name.size() + 1, name + ":") == 0) {
      // Cut at the first equals sign, so a value that contains another one stays whole.
      return line.substr(line.find('=') + 1);
    }
  }
  return fallback;
}

// Installs once for the suite; the tests share prefix_ and the result in install_, and put their
// own products below the same prefix.
class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string dir = testsupport::tempDir("rtm-install");
    char real[PATH_MAX];
    // Links are resolved because the tests compare prefix_ as text with the paths that rtm-config
    // prints. If that fails, the unresolved path serves.
    prefix_ = realpath(dir.c_str(), real) != nullptr ? real : dir;
    std::string cmake = cacheEntry("CMAKE_COMMAND", "cmake");
    install_ = run(cmake + " --install " RTM_BINARY_DIR "/.. --prefix " + prefix_, 120);
  }
  static void TearDownTestSuite() { testsupport::removeTree(prefix_); }

  // The installation is judged here, not where it runs: a fatal failure in SetUp() keeps the test
  // body from running and shows the installer's output with each test.
  void SetUp() override { ASSERT_EQ(0, install_.status) << install_.out << install_.err; }

  static std::string prefix_;
  static RunResult install_;
};

std::string InstallTest::prefix_;
RunResult InstallTest::install_;

TEST_F(InstallTest, LaysOutHeadersLibrariesAndTools) {
  std::vector<std::string> paths = {
      "include/rtm/RTC.h",
      "include/rtm/Manager.h",
      "include/rtm/DataFlowComponentBase.h",
      "include/rtm/InPort.h",
      "include/rtm/OutPort.h",
      "include/rtm/NVUtil.h",
      "include/rtm/SystemLogger.h",
      "include/coil/Properties.h",
      "include/coil/stringutil.h",
      "include/coil/Time.h",
      "include/rtm/idl/BasicDataTypeSkel.h",
      "include/rtm/idl/BasicDataType.hh",
      "include/rtm/idl/RTC.hh",
      "include/rtm/idl/BasicDataType.idl",
      "include/rtm/idl/RTC.idl",
      "lib/libRTC.so",
      "lib/libcoil.so",
      "lib/pkgconfig/openrtm-aist.pc",
      "bin/rtm-config",
  };
  // The daemon is expected in the prefix only if this build produced it.
  if (exists(RTM_BINARY_DIR "/rtcd/rtcd")) {
    paths.push_back("bin/rtcd");
  }
  for (const std::string& path : paths) {
    EXPECT_TRUE(exists(prefix_ + "/" + path)) << path;
  }
}

TEST_F(InstallTest, RtmConfigAndPkgConfigAnswerLikeTheSdk) {
  const std::string config = prefix_ + "/bin/rtm-config";
  const std::string cflags = "-I" + prefix_ + "/include -I" + prefix_ + "/include/rtm/idl";
  const std::string libs = "-L" + prefix_ +
                           "/lib -lRTC -lcoil -lomniORB4 -lomnithread "
                           "-lomniDynamic4 -lCOS4 -lpthread -ldl";
  auto check = [&](const std::string& args, int code, const std::string& expected) {
    SCOPED_TRACE(args);
    RunResult r = run(config + " " + args, 10);
    EXPECT_EQ(code, r.status) << r.err;
    // For a failing call only the exit code counts, so the expected text in those rows is not
    // compared.
    if (code == 0) {
      EXPECT_EQ(expected, trimmed(r.out));
    }
  };
  check("--version", 0, "1.0.2");
  check("--prefix", 0, prefix_);
  check("--libdir", 0, prefix_ + "/lib");
  check("--cflags", 0, cflags);
  check("--libs", 0, libs);
  // Combined options are answered on one line, in the order given, with a single blank between
  // them.
  check("--cflags --libs", 0, cflags + " " + libs);
  check("--idlc", 0, "omniidl");
  check("--idlflags", 0, "-bcxx -Wba -nf");
  check("--bogus", 1, "");
  check("", 1, "");

  // Makes pkg-config look into the temporary prefix, where the installed .pc file lies.
  const std::vector<std::string> env = {"PKG_CONFIG_PATH=" + prefix_ + "/lib/pkgconfig"};
  RunResult version = run("pkg-config --modversion openrtm-aist", 10, env);
  EXPECT_EQ(0, version.status) << version.err;
  EXPECT_EQ("1.0.2", trimmed(version.out));
  RunResult flags = run("pkg-config --cflags --libs openrtm-aist", 10, env);
  EXPECT_EQ(0, flags.status) << flags.err;
  // Only single words are looked for, since pkg-config may reorder or merge flags.
  for (const char* word : {"/include/rtm/idl", "-lRTC", "-lcoil", "-lomniORB4", "-lCOS4"}) {
    EXPECT_NE(std::string::npos, flags.out.find(word)) << word << " in " << flags.out;
  }
}

TEST_F(InstallTest, PlainComponentBuildsWithEitherToolAndRuns) {
  const std::string source = RTM_SOURCE_DIR "/tests/fixtures/plain-component";
  std::string cxx = cacheEntry("CMAKE_CXX_COMPILER", "g++") + " -std=c++14";
  const std::string sanitize = cacheEntry("TABRIMON_SANITIZE", "OFF");
  // A library built with sanitizers needs their runtime in the program that loads it, so the
  // component is built with the same flags as the cache records.
  if (sanitize == "ON" || sanitize == "1" || sanitize == "TRUE" || sanitize == "YES") {
    cxx += " -fsanitize=address,undefined";
  }
  const std::string tsan = cacheEntry("TABRIMON_TSAN", "OFF");
  if (tsan == "ON" || tsan == "1" || tsan == "TRUE" || tsan == "YES") {
    cxx += " -fsanitize=thread";
  }
  const std::string sources = " " + source + "/Plain.cpp " + source + "/PlainComp.cpp";
  const std::string config = prefix_ + "/bin/rtm-config";
  const std::string program = prefix_ + "/PlainComp-rtm-config";
  // The libraries follow the sources because a linker may drop a library that nothing before it
  // needs.
  const std::string with_config = cxx + " $(" + config + " --cflags)" + sources + " -o " + program +
                                  " $(" + config + " --libs)";
  // The variable is exported in a command of its own: set as a prefix to the compiler call, it
  // would not reach the pkg-config substitutions, which the shell expands first.
  const std::string with_pkg = "PKG_CONFIG_PATH=" + prefix_ + "/lib/pkgconfig; export " +
                               "PKG_CONFIG_PATH; " + cxx + " $(pkg-config --cflags openrtm-aist)" +
                               sources + " -o " + prefix_ +
                               "/PlainComp-pkg-config $(pkg-config --libs openrtm-aist)";
  RunResult by_config = run(with_config, 240);
  // Fatal, because the program built here is the one run below; the pkg-config build is only
  // compiled and linked, so its failure need not end the test.
  ASSERT_EQ(0, by_config.status) << with_config << "\n" << by_config.err;
  RunResult by_pkg = run(with_pkg, 240);
  EXPECT_EQ(0, by_pkg.status) << with_pkg << "\n" << by_pkg.err;

  // The program starts its manager, creates and activates the component,
  // runs it, and ends cleanly on SIGTERM; with no rtc.conf it writes no log.
  const std::string work = prefix_ + "/run";
  // A new, empty directory, so that whatever is found in it at the end was left by the program.
  ASSERT_EQ(0, mkdir(work.c_str(), 0755));
  testsupport::ProcessOptions options;
  options.cwd = work;
  // The link flags record no run-time search path, so the loader has to be told where the
  // installed libraries are.
  options.env = {"LD_LIBRARY_PATH=" + prefix_ + "/lib", "RTC_MANAGER_CONFIG=/dev/null"};
  testsupport::Process comp({program, "-o", "naming.enable:NO", "-o", "exec_cxt.periodic.rate:100",
                             "-o", "corba.endpoints:127.0.0.1:"},
                            options);
  const std::string executing = "Plain: executing, gain 2\n";
  // Also stops waiting when the program has exited, so an early crash is reported at once and not
  // after 20 seconds.
  EXPECT_TRUE(testsupport::waitFor(
      [&] { return comp.out().find(executing) != std::string::npos || !comp.running(); }, 20))
      << comp.out() << comp.err();
  for (const char* line : {"Plain: created Plain0\n", "Plain: activated\n", executing.c_str()}) {
    EXPECT_NE(std::string::npos, comp.out().find(line)) << line << " in " << comp.out();
  }
  comp.signal(SIGTERM);
  // The program must end by itself with code 0 within the time limit.
  EXPECT_EQ(0, testsupport::exitCode(comp.wait(10))) << comp.err();
  // The -A option lists hidden files as well, so empty output means that nothing was written.
  EXPECT_EQ("", run("ls -A " + work, 10).out);
}

}  // namespace
