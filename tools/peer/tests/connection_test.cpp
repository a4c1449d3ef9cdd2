// The connector profiles against the middleware's own ports in this
// process: push (each subscription) and pull profiles connect an out-port to
// an in-port and carry a written sample across; a Connection leaves nothing
// connected when it goes; a refused connect is a Failure that names the
// connection and the return code.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <peer/connection.h>
#include <peer/failure.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include "testsupport/manager.h"

namespace peer {
namespace {

void startManager() {
  static const bool started = [] {
    testsupport::startManager(
        "peer_test", {"-o", "naming.enable:NO", "-o", "corba.endpoints:127.0.0.1:"}, false);
    return true;
  }();
  (void)started;
}

TEST(Connection, PushAndPullProfilesCarrySamples) {
  startManager();
  struct Row {
    const char* subscription;  // nullptr: pull
    double pushRate;
  };
  const Row rows[] = {{"flush", 0}, {"new", 0}, {"periodic", 500}, {nullptr, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.subscription ? row.subscription : "pull");
    RTC::TimedDoubleSeq sent;
    RTC::TimedDoubleSeq got;
    RTC::OutPort<RTC::TimedDoubleSeq> out("out", sent);
    RTC::InPort<RTC::TimedDoubleSeq> in("in", got);
    const RTC::PortServiceList ports = portList({out.getPortRef(), in.getPortRef()});
    PushOptions push;
    if (row.subscription) {
      push.subscription = row.subscription;
      push.pushRate = row.pushRate;
    }
    {
      Connection connection(
          out.getPortRef(), "out to in",
          row.subscription ? pushProfile("c", ports, push) : pullProfile("c", ports));
      EXPECT_FALSE(std::string(connection.profile().connector_id).empty());
      sent.data.length(2);
      sent.data[0] = 1.5;
      sent.data[1] = -2;
      // Written once a millisecond, as a cycle writes its latest value: the
      // new and periodic publishers take a sample only when they are idle.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      bool arrived = false;
      while (!arrived && std::chrono::steady_clock::now() < deadline) {
        out.write();
        if (in.read() && got.data.length() == 2) {
          arrived = true;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      ASSERT_TRUE(arrived);
      EXPECT_EQ(got.data[0], 1.5);
      EXPECT_EQ(got.data[1], -2);
    }
    RTC::ConnectorProfileList_var left = out.getPortRef()->get_connector_profiles();
    EXPECT_EQ(left->length(), 0u);
  }
}

TEST(Connection, ARefusedConnectNamesTheConnection) {
  startManager();
  RTC::TimedDoubleSeq sent;
  RTC::TimedDoubleSeq got;
  RTC::OutPort<RTC::TimedDoubleSeq> out("out", sent);
  RTC::InPort<RTC::TimedDoubleSeq> in("in", got);
  PushOptions push;
  push.subscription = "sideways";
  RTC::ConnectorProfile profile =
      pushProfile("c", portList({out.getPortRef(), in.getPortRef()}), push);
  try {
    connect(profile, "out to in");
    FAIL() << "connected";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()).rfind("out to in refused the connection: ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace peer
