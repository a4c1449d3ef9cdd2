// The standalone program Tabrimon_controllerComp, run as a child process in
// a folder of its own: its port report, its five empty logs, a failed
// creation, a normal end, and the controller served over CORBA to a peer in
// the test process.
#include "harness.h"

#include <gtest/gtest.h>
#include <signal.h>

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

  // Starts the program in dir_ with an rtc.conf of these lines.
  void start(const std::string& conf) {
    testsupport::writeFile(dir_ + "/rtc.conf",
                           "logger.enable: NO\ncorba.endpoints: 127.0.0.1:\n" + conf);
    testsupport::ProcessOptions options;
    options.cwd = dir_;
    process_ = testsupport::Process({LAUNCHER_PATH, "-f", "rtc.conf"}, options);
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
