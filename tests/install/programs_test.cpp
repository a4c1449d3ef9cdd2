// The installation as a user meets it: this build installed into a
// temporary prefix, and every installed program run from there in a clean
// environment (no LD_LIBRARY_PATH, no source tree on any path), finding its
// libraries through its run path and its data in the installation.
#include <gtest/gtest.h>
#include <hrpModel/ModelLoaderUtil.h>
#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/model_loader.h"
#include "testsupport/naming.h"
#include "testsupport/process.h"
#include "testsupport/run.h"

namespace {

using testsupport::RunResult;

// The environment of every installed program: nothing of this build.
const std::vector<std::string> kCleanEnv = {"LD_LIBRARY_PATH=", "RTC_MANAGER_CONFIG=/dev/null"};

RunResult run(const std::vector<std::string>& argv, const std::string& cwd = "", int seconds = 60) {
  testsupport::ProcessOptions options;
  options.env = kCleanEnv;
  options.cwd = cwd;
  return testsupport::runToEnd(argv, seconds, options);
}

bool isFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (isFile(dir + "/" + e->d_name)) names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string dir = testsupport::tempDir("install");
    char real[PATH_MAX];
    prefix_ = realpath(dir.c_str(), real) != nullptr ? real : dir;
    testsupport::ProcessOptions options;
    testsupport::Process install({CMAKE_PATH, "--install", BUILD_DIR, "--prefix", prefix_},
                                 options);
    const int status = install.wait(120);
    install_ok_ = testsupport::exitCode(status) == 0;
    install_log_ = install.out() + install.err();
  }
  static void TearDownTestSuite() { testsupport::removeTree(prefix_); }

  void SetUp() override {
    ASSERT_TRUE(install_ok_) << install_log_;
    work_ = testsupport::tempDir("install-run");
  }
  void TearDown() override { testsupport::removeTree(work_); }

  static std::string bin(const std::string& name) { return prefix_ + "/bin/" + name; }
  static std::string data(const std::string& path) { return prefix_ + "/share/tabrimon/" + path; }

  static std::string prefix_;
  static bool install_ok_;
  static std::string install_log_;
  std::string work_;
};

std::string Installed::prefix_;
bool Installed::install_ok_ = false;
std::string Installed::install_log_;

const char* const kPrograms[] = {"Tabrimon_controllerComp",
                                 "rtcd",
                                 "rtc",
                                 "model-loader",
                                 "plant-sim",
                                 "ref-player",
                                 "run-video",
                                 "tabrimon-demo"};

// Each program starts from the prefix, prints the project's version, finds
// every library it needs (ours in the prefix), and has its man page.
TEST_F(Installed, EveryProgramRunsFromThePrefixAndHasItsManPage) {
  for (const char* name : kPrograms) {
    SCOPED_TRACE(name);
    const RunResult version = run({bin(name), "--version"}, work_);
    EXPECT_EQ(0, version.status) << version.err;
    EXPECT_EQ(std::string(name) + " " PROJECT_VERSION_TEXT "\n", version.out) << version.err;
    EXPECT_EQ(MAN_PAGES != 0, isFile(prefix_ + "/share/man/man1/" + name + ".1.gz"));
    if (std::string(name) == "tabrimon-demo") continue;
    const RunResult libs = run({"/usr/bin/ldd", bin(name)});
    EXPECT_EQ(std::string::npos, libs.out.find("not found")) << libs.out;
    // run-video links no shared library of ours.
    if (std::string(name) != "run-video") {
      EXPECT_NE(std::string::npos, libs.out.find(prefix_ + "/bin/../lib/lib")) << libs.out;
    }
    EXPECT_EQ(std::string::npos, libs.out.find(BUILD_DIR)) << libs.out;
  }
  EXPECT_EQ(MAN_PAGES != 0, isFile(prefix_ + "/share/man/man1/rtm-config.1.gz"));
  const RunResult libs =
      run({"/usr/bin/ldd", prefix_ + "/lib/tabrimon/modules/Tabrimon_controller.so"});
  EXPECT_EQ(std::string::npos, libs.out.find("not found")) << libs.out;
  EXPECT_NE(std::string::npos, libs.out.find(prefix_ + "/lib/tabrimon/modules/../../libRTC.so."))
      << libs.out;
}

TEST_F(Installed, HoldsDataHeadersAndPkgConfigFiles) {
  for (const char* path :
       {"share/tabrimon/config/PDgain.dat", "share/tabrimon/config/rtc.conf",
        "share/tabrimon/config/demo/rtc.conf", "share/tabrimon/scenarios/wave.csv",
        "share/tabrimon/scripts/demo.sh", "include/rtm/Manager.h",
        "include/hrpModel/ModelLoaderUtil.h", "include/hrpModel/ModelLoader.hh",
        "lib/pkgconfig/openrtm-aist.pc", "lib/pkgconfig/openhrp3.1.pc", "bin/rtm-config"}) {
    EXPECT_TRUE(isFile(prefix_ + "/" + path)) << path;
  }
  EXPECT_FALSE(filesIn(data("models")).empty());
  for (const char* module : {"openrtm-aist", "openhrp3.1"}) {
    SCOPED_TRACE(module);
    testsupport::ProcessOptions options;
    options.env = {"PKG_CONFIG_PATH=" + prefix_ + "/lib/pkgconfig"};
    testsupport::Process pc({"/usr/bin/pkg-config", "--cflags", "--libs", module}, options);
    EXPECT_EQ(0, testsupport::exitCode(pc.wait(10))) << pc.err();
    EXPECT_NE(std::string::npos, pc.out().find("-I" + prefix_ + "/")) << pc.out();
    EXPECT_NE(std::string::npos, pc.out().find("-L" + prefix_ + "/")) << pc.out();
  }
}

TEST_F(Installed, HelpOfTheCommandLineAndTheDemo) {
  const RunResult rtc = run({bin("rtc"), "--help"}, work_);
  EXPECT_EQ(0, rtc.status) << rtc.err;
  for (const char* verb : {"ls", "cat", "connect", "activate", "inject", "record", "replay"}) {
    EXPECT_NE(std::string::npos, rtc.out.find(std::string("  ") + verb))
        << verb << " in " << rtc.out;
  }
  const RunResult demo = run({bin("tabrimon-demo"), "--help"}, work_);
  EXPECT_EQ(0, demo.status) << demo.err;
  EXPECT_NE(std::string::npos, demo.out.find("Usage: tabrimon-demo [--scenario")) << demo.out;
}

// plant-sim and ref-player take an installed scenario by its name; here no
// naming service answers, so they end right after reading it.
TEST_F(Installed, SimulatorAndPlayerFindInstalledScenariosByName) {
  const std::string nowhere = "127.0.0.1:" + std::to_string(testsupport::freePort());
  for (const char* program : {"plant-sim", "ref-player"}) {
    for (const char* scenario : {"still", "no-such-scenario"}) {
      SCOPED_TRACE(std::string(program) + " --scenario " + scenario);
      std::vector<std::string> argv = {bin(program), "--scenario", scenario, "--naming",
                                       nowhere,      "--wait",     "0.5"};
      if (std::string(program) == "plant-sim") {
        argv.insert(argv.end(), {"--pdgain", data("config/PDgain.dat")});
      }
      const RunResult r = run(argv, work_);
      EXPECT_EQ(1, r.status);
      const bool unknown = std::string(scenario) == "no-such-scenario";
      EXPECT_EQ(unknown, r.err.find("cannot open the scenario") != std::string::npos) << r.err;
      EXPECT_EQ(!unknown, r.err.find("cannot reach the naming service") != std::string::npos)
          << r.err;
    }
  }
}

// The controller program with the installed sample settings and gain file
// prints its port report and ends cleanly on SIGTERM.
TEST_F(Installed, ControllerPrintsItsPortReport) {
  testsupport::NamingService naming;
  const RunResult copy =
      run({"/bin/cp", data("config/PDgain.dat"), data("config/Tabrimon_controller.conf"), work_});
  ASSERT_EQ(0, copy.status) << copy.err;
  testsupport::ProcessOptions options;
  options.cwd = work_;
  options.env = kCleanEnv;
  testsupport::Process controller({bin("Tabrimon_controllerComp"), "-f", data("config/rtc.conf"),
                                   "-o", "corba.nameservers:" + naming.hostPort()},
                                  options);
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        return controller.out().find("----------------\n\nPort11") != std::string::npos ||
               !controller.running();
      },
      20));
  EXPECT_NE(std::string::npos, controller.out().find("Number of Ports: 12\n\nPort0 (name): "))
      << controller.out() << controller.err();
  EXPECT_EQ(std::string::npos, controller.err().find("PDgain.dat not found")) << controller.err();
  controller.signal(SIGTERM);
  EXPECT_EQ(0, testsupport::exitCode(controller.wait(20))) << controller.err();
}

// The launcher and the component built from their sources with the SDK's
// own compile line (rtm-config, and pkg-config for the model layer), which
// names no version: the program still reports the project's.
TEST_F(Installed, LauncherBuildsWithTheSdkCompileLine) {
  const std::string src = SOURCE_DIR;
  const std::string config = bin("rtm-config");
  const std::string program = work_ + "/Tabrimon_controllerComp";
  const std::string line =
      "PKG_CONFIG_PATH=" + prefix_ +
      "/lib/pkgconfig; export PKG_CONFIG_PATH; " CXX_COMPILER " -std=c++14 " SDK_LINE_FLAGS " $(" +
      config + " --cflags) $(pkg-config --cflags openhrp3.1) -I" + src + "/component/include -I" +
      src + "/component/src " + src + "/launcher/*.cpp " + src + "/component/src/*.cpp -o " +
      program + " $(" + config + " --libs) $(pkg-config --libs openhrp3.1)";
  const RunResult build = run({"/bin/sh", "-c", line}, work_, 240);
  ASSERT_EQ(0, build.status) << line << "\n" << build.err;
  testsupport::ProcessOptions options;
  options.env = {"LD_LIBRARY_PATH=" + prefix_ + "/lib"};
  const RunResult version = testsupport::runToEnd({program, "--version"}, 20, options);
  EXPECT_EQ(0, version.status) << version.err;
  EXPECT_EQ("Tabrimon_controllerComp " PROJECT_VERSION_TEXT "\n", version.out);
}

// rtcd, with no load path of its own, finds the module in the installation
// and creates the controller.
TEST_F(Installed, ModuleHostCreatesTheControllerFromTheInstalledModule) {
  testsupport::ProcessOptions options;
  options.cwd = work_;
  options.env = kCleanEnv;
  testsupport::Process host(
      {bin("rtcd"), "-o", "naming.enable:NO", "-o", "logger.enable:NO", "-o",
       "corba.endpoints:127.0.0.1:", "-o", "exec_cxt.periodic.type:SynchExtTriggerEC", "-o",
       "manager.modules.preload:Tabrimon_controller.so", "-o",
       "manager.components.precreate:Tabrimon_controller"},
      options);
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        return host.out().find("---------- on Initialize ----------\n") != std::string::npos ||
               !host.running();
      },
      20))
      << host.out() << host.err();
  EXPECT_TRUE(isFile(work_ + "/log_input.dat"));
  host.signal(SIGINT);
  EXPECT_EQ(0, testsupport::exitCode(host.wait(20))) << host.err();
}

// The model loader, started in the installed models folder, serves every
// robot model there (URDF, or our older model format) to a client of the
// model library.
TEST_F(Installed, ModelLoaderServesTheInstalledModel) {
  testsupport::NamingService naming;
  testsupport::ProcessOptions options;
  options.cwd = data("models");
  options.env = kCleanEnv;
  bool bound = false;
  std::unique_ptr<testsupport::Process> started =
      testsupport::startModelLoader(bin("model-loader"), naming, {}, &bound, options, 20);
  testsupport::Process& loader = *started;
  ASSERT_TRUE(bound) << loader.err();
  std::vector<std::string> models;
  for (const std::string& file : filesIn(data("models"))) {
    const std::string suffix = file.substr(file.rfind('.') + 1);
    if (suffix == "urdf" || suffix == "model") models.push_back(file);
  }
  ASSERT_FALSE(models.empty());
  for (const std::string& model : models) {
    SCOPED_TRACE(model);
    std::istringstream args("x -ORBInitRef NameService=" + naming.corbaloc());
    const std::string url = "file://" + data("models/" + model);
    OpenHRP::BodyPtr body = OpenHRP::loadBodyFromModelLoader(url.c_str(), args);
    ASSERT_TRUE(body != nullptr) << loader.err();
    EXPECT_EQ(23, body->numJoints());
  }
  loader.signal(SIGTERM);
  EXPECT_EQ(0, testsupport::exitCode(loader.wait(20))) << loader.err();
}

// The installed demo runs the closed loop on the physics plant from the
// installation alone, keeps its run folder in the working directory, and
// leaves there a video of the robot (a frame per 33 ms of the 1 s run and of
// the steps before the controller's activation) and frames from its head
// camera.
TEST_F(Installed, DemoRunsTheClosedLoopAndLeavesItsVideo) {
  const RunResult demo =
      run({bin("tabrimon-demo"), "--scenario", "still", "--seconds", "1", "--no-plots"}, work_);
  EXPECT_EQ(0, demo.status) << demo.out << demo.err;
  EXPECT_NE(std::string::npos, demo.out.find("model: loaded through the model loader")) << demo.out;
  const RunResult logs =
      run({"/bin/sh", "-c", "ls runs/*/log_q_ref_out.dat runs/*/head-04.png"}, work_);
  EXPECT_EQ(0, logs.status) << logs.err;
  const RunResult frames =
      run({"/bin/sh", "-c",
           "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
           "stream=nb_read_frames -of default=noprint_wrappers=1:nokey=1 runs/*/robot.mp4"},
          work_);
  EXPECT_EQ(0, frames.status) << frames.err;
  EXPECT_GE(std::atoi(frames.out.c_str()), 30) << frames.out << demo.out;
}

}  // namespace
