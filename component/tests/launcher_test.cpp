// The standalone program Tabrimon_controllerComp, run as a child process in
// a folder of its own: its port report, its five empty logs, a failed
// creation, a normal end, and the controller served over CORBA to a peer in
// the test process.
#include "harness.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/naming.h"
#include "testsupport/process.h"
#include "testsupport/run.h"

namespace {

const char* const kLogs[] = {"log_input.dat", "log_q_ref.dat", "log_output.dat", "log_q_cur.dat",
                             "log_q_ref_out.dat"};

using harness::kPorts;

using testsupport::lines;

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::tempDir("launcher"); }
  void TearDown() override {
    process_.stop();
    testsupport::removeTree(dir_);
  }

  // Starts the program in dir_ with an rtc.conf of these lines and these
  // further arguments.
  void start(const std::string& conf, const std::vector<std::string>& args = {}) {
    testsupport::writeFile(dir_ + "/rtc.conf",
                           "logger.enable: NO\ncorba.endpoints: 127.0.0.1:\n" + conf);
    testsupport::ProcessOptions options;
    options.cwd = dir_;
    std::vector<std::string> argv = {LAUNCHER_PATH, "-f", "rtc.conf"};
    argv.insert(argv.end(), args.begin(), args.end());
    process_ = testsupport::Process(argv, options);
  }

  std::string dir_;
  testsupport::Process process_;
};

TEST_F(Launcher, ReportsTheTwelvePortsAndEndsWithTheManager) {
  for (const char* log : kLogs) testsupport::writeFile(dir_ + "/" + log, "left from a run\n");
  start("naming.enable: NO\nexec_cxt.periodic.type: SynchExtTriggerEC\n");
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        return process_.out().find("Port11 (name): ") != std::string::npos &&
               process_.out().rfind("----------------\n\n") > process_.out().find("Port11");
      },
      20))
      << process_.out() << process_.err();

  const std::vector<std::string> out = lines(process_.out());
  std::size_t at = 0;
  ASSERT_EQ(out.at(at++), "---------- on Initialize ----------");
  ASSERT_EQ(out.at(at++), "Number of Ports: 12");
  ASSERT_EQ(out.at(at++), "");
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(kPorts[i].name);
    ASSERT_EQ(out.at(at++),
              "Port" + std::to_string(i) + " (name): Tabrimon_controller0." + kPorts[i].name);
    ASSERT_EQ(out.at(at++), "---interfaces---");
    ASSERT_EQ(out.at(at++), "---properties---");
    std::vector<std::string> properties;
    while (at < out.size() && out[at] != "----------------") properties.push_back(out[at++]);
    ASSERT_LT(at, out.size());
    ++at;
    ASSERT_EQ(out.at(at++), "");
    auto has = [&](const std::string& line) {
      return std::find(properties.begin(), properties.end(), line) != properties.end();
    };
    EXPECT_TRUE(has(std::string("port.port_type: ") + kPorts[i].port_type));
    EXPECT_TRUE(has(std::string("dataport.data_type: ") + kPorts[i].data_type));
  }
  EXPECT_EQ(at, out.size());
  EXPECT_NE(process_.err().find("PDgain.dat not found\n"), std::string::npos);
  for (const char* log : kLogs) EXPECT_EQ(testsupport::readFile(dir_ + "/" + log), "") << log;

  process_.signal(SIGINT);
  const int status = process_.wait(20);
  EXPECT_EQ(testsupport::exitCode(status), 0) << process_.err();
}

TEST_F(Launcher, EndsAtOnceWithAFailureWhenTheComponentCannotBeCreated) {
  start("naming.enable: NO\nexec_cxt.periodic.type: NoSuchContext\n");
  const int status = process_.wait(20);
  EXPECT_EQ(testsupport::exitCode(status), 1);
  EXPECT_NE(process_.err().find("Component create failed.\n"), std::string::npos) << process_.err();
  EXPECT_EQ(process_.out().find("Number of Ports"), std::string::npos) << process_.out();
}

// A configuration the program cannot use is reported by one line on
// standard error, and the program still comes up and ends on SIGINT: a
// gain or configuration file that is a FIFO or a device is not read at all.
TEST_F(Launcher, EachUnusableSettingIsReportedOnceAndTheProgramStillServes) {
  testsupport::NamingService naming;
  const std::string with_naming = "corba.nameservers: " + naming.hostPort() + "\n";
  struct Row {
    const char* what;
    std::string conf;
    std::vector<std::string> args;
    const char* file;  // PDgain.dat or the component's file: "fifo", "urandom" or "gains"
    const char* line;
  };
  const Row rows[] = {
      {"-f names a missing file",
       "naming.enable: NO\n",
       {"-f", "missing.conf"},
       "gains",
       "configuration file missing.conf (-f) is missing"},
      {"-o without a value",
       "naming.enable: NO\n",
       {"-o", "novalue"},
       "gains",
       "option -o novalue ignored"},
      {"empty naming.formats",
       with_naming,
       {"-o", "naming.formats:"},
       "gains",
       "naming.formats is empty in the command line; the default %h.host_cxt/%n.rtc applies"},
      {"naming.formats of separators only",
       with_naming,
       {"-o", "naming.formats: , "},
       "gains",
       "naming.formats of Tabrimon_controller0 (\",\") names no format"},
      {"missing component file",
       "naming.enable: NO\nCategory.Tabrimon_controller.config_file: gone.conf\n",
       {},
       "gains",
       "(Category.Tabrimon_controller.config_file) gone.conf: not found"},
      {"gain file a FIFO", "naming.enable: NO\n", {}, "fifo", "PDgain.dat is not a regular file"},
      {"component file a device",
       "naming.enable: NO\nCategory.Tabrimon_controller.config_file: random.conf\n",
       {},
       "urandom",
       "random.conf: not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::removeTree(dir_);
    dir_ = testsupport::tempDir("launcher");
    const std::string gains = dir_ + "/PDgain.dat";
    if (std::string(row.file) == "fifo") {
      ASSERT_EQ(0, ::mkfifo(gains.c_str(), 0600));
    } else {
      testsupport::writeFile(gains, testsupport::readFile(CONFIG_DIR "/PDgain.dat"));
    }
    if (std::string(row.file) == "urandom") {
      ASSERT_EQ(0, ::symlink("/dev/urandom", (dir_ + "/random.conf").c_str()));
    }
    start(row.conf, row.args);
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
          return process_.out().find("Port11 (name): ") != std::string::npos || !process_.running();
        },
        20))
        << process_.err();
    process_.signal(SIGINT);
    EXPECT_EQ(0, testsupport::exitCode(process_.wait(10))) << process_.err();
    const std::vector<std::string> err = lines(process_.err());
    ASSERT_EQ(1u, err.size()) << process_.err();
    EXPECT_NE(std::string::npos, err[0].find(row.line)) << err[0];
  }
}

// A signal during start-up (here while the manager waits for a naming
// service that takes connections and never answers) ends the program
// cleanly once start-up is over, instead of tearing the manager down
// under the start-up.
TEST_F(Launcher, ASignalDuringStartUpEndsTheProgramCleanly) {
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, ::listen(silent, 16));
  socklen_t length = sizeof address;
  ASSERT_EQ(0, ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length));
  testsupport::writeFile(dir_ + "/PDgain.dat", testsupport::readFile(CONFIG_DIR "/PDgain.dat"));
  start("corba.nameservers: 127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "\n");
  // The program's call waits in the listening socket's queue, never taken.
  pollfd called = {silent, POLLIN, 0};
  ASSERT_EQ(1, ::poll(&called, 1, 30 * 1000)) << "no call came to the naming service";
  process_.signal(SIGINT);
  const int status = process_.wait(20);
  ::close(silent);
  EXPECT_EQ(0, testsupport::exitCode(status)) << process_.err();
  EXPECT_EQ(std::string::npos, process_.err().find("terminate called")) << process_.err();
}

// The controller in the program's process, found through a private naming
// service, connected to the test's peer and ticked from the test.
TEST_F(Launcher, ServesTheControllerToPeersInOtherProcesses) {
  testsupport::NamingService naming;
  for (const char* file : {"PDgain.dat", "Tabrimon_controller.conf"}) {
    testsupport::writeFile(dir_ + "/" + file,
                           testsupport::readFile(CONFIG_DIR "/" + std::string(file)));
  }
  start("corba.nameservers: " + naming.hostPort() +
        "\nnaming.formats: %n.rtc\nexec_cxt.periodic.type: SynchExtTriggerEC\n"
        "Category.Tabrimon_controller.config_file: Tabrimon_controller.conf\n");

  RTC::RTObject_var controller = harness::awaitController(naming.hostPort(), 20);
  ASSERT_FALSE(CORBA::is_nil(controller)) << process_.err();

  harness::Peer* peer = harness::createPeer();
  harness::connectAll(controller, *peer);
  harness::Context context(controller);
  peer->sendCurrent(harness::joints({}));
  ASSERT_EQ(context.activate(), RTC::RTC_OK);
  // The component's configuration file names the model, a file in the
  // working directory that is not there.
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        return process_.err().find("ModelLoader couldn't load file://" + dir_ +
                                   "/Tabrimon.urdf\n") != std::string::npos;
      },
      5))
      << process_.err();
  std::vector<double> ref = harness::joints({});
  ref[13] = 90;
  std::vector<double> q_ref;
  for (int n = 0; n < 60; ++n) {
    peer->sendReference(ref);
    peer->sendCurrent(harness::joints({}));
    context.tick();
  }
  ASSERT_TRUE(peer->received("q_ref_out", q_ref));
  ASSERT_EQ(q_ref.size(), 23u);
  EXPECT_EQ(q_ref[10], 90.0 / 180 * 3.1415);  // past the start-up hold
  for (const char* log : kLogs) {
    EXPECT_EQ(lines(testsupport::readFile(dir_ + "/" + log)).size(), 60u) << log;
  }
  context.deactivate();
  harness::destroy(peer);

  process_.signal(SIGINT);
  EXPECT_EQ(testsupport::exitCode(process_.wait(20)), 0) << process_.err();
}

}  // namespace
