// The connector profiles against the middleware's own ports in this
// process: push (each subscription) and pull profiles connect an out-port to
// an in-port and carry a written sample across; a Connection leaves nothing
// connected when it goes; a refused connect is a Failure that names the
// connection and the return code; pushConnect refuses a pair that cannot be
// joined before it asks the port, and names a connection by its ports.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <peer/connection.h>
#include <peer/failure.h>
#include <peer/nv.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include "testsupport/manager.h"

namespace peer {
namespace {

// Exercises the connector profile and connection helpers on real ports made inside the test
// process. Tests that open ports call startManager first; its function-local static runs the start
// once per process, so later calls return at once. Ports are locals of a test or of one table row,
// declared after the sequences they are bound to, so the ports are destroyed before the data they
// refer to. The last test checks option values alone and needs no manager.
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
  // Only the periodic row gives a rate. The pull row has no subscription, so the push options are
  // left untouched and pullProfile builds the profile instead.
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
      // The inner scope destroys the Connection while both ports are still alive, so the connector
      // count taken after the block shows what its destructor left. A failed ASSERT inside the
      // block also disconnects, because the return runs the destructor.
      Connection connection(
          out.getPortRef(), "out to in",
          row.subscription ? pushProfile("c", ports, push) : pullProfile("c", ports));
      EXPECT_FALSE(std::string(connection.profile().connector_id).empty());
      // The sequence has to be sized before its elements are assigned, since indexing past the
      // current length is not valid.
      sent.data.length(2);
      sent.data[0] = 1.5;
      sent.data[1] = -2;
      // Written once a millisecond, as a cycle writes its latest value: the
      // new and periodic publishers take a sample only when they are idle.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      bool arrived = false;
      while (!arrived && std::chrono::steady_clock::now() < deadline) {
        // The same two values go out on every pass, so it does not matter which of the repeated
        // samples arrives first.
        out.write();
        if (in.read() && got.data.length() == 2) {
          arrived = true;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      // Stops the test here on a timeout, because got.data may still be empty and the next lines
      // index it.
      ASSERT_TRUE(arrived);
      EXPECT_EQ(got.data[0], 1.5);
      EXPECT_EQ(got.data[1], -2);
    }
    // The _var owns the returned list and frees it at the end of the row.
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
  // Built outside the try block, so the expected Failure has to come from connect and not from
  // assembling the profile.
  RTC::ConnectorProfile profile =
      pushProfile("c", portList({out.getPortRef(), in.getPortRef()}), push);
  try {
    connect(profile, "out to in");
    FAIL() << "connected";
  } catch (const Failure& e) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the return code that follows the prefix is left open.
    EXPECT_EQ(std::string(e.what()).rfind("out to in refused the connection: ", 0), 0u) << e.what();
  }
}

TEST(Connection, PushConnectJoinsOneInPortAndOneOutPortOfOneType) {
  startManager();
  RTC::TimedDoubleSeq a;
  RTC::TimedDoubleSeq b;
  RTC::TimedDoubleSeq c;
  RTC::TimedLongSeq d;
  RTC::OutPort<RTC::TimedDoubleSeq> out("out", a);
  RTC::InPort<RTC::TimedDoubleSeq> in("in", b);
  RTC::InPort<RTC::TimedDoubleSeq> other("other", c);
  RTC::InPort<RTC::TimedLongSeq> longs("longs", d);
  const PortInfo o = portInfo(out.getPortRef(), "out");
  const PortInfo i = portInfo(in.getPortRef(), "in");
  const PortInfo i2 = portInfo(other.getPortRef(), "other");
  const PortInfo l = portInfo(longs.getPortRef(), "longs");
  struct Row {
    const PortInfo* from;
    const PortInfo* to;
    const char* message;
  };
  // The first pair has matching types but two in-ports; the second has one port of each direction
  // but different types. Each row therefore reaches a different refusal.
  const Row refused[] = {
      {&i, &i2,
       "connecting in to other failed: in and other are both DataInPorts; a connection needs one "
       "of each"},
      {&o, &l,
       "connecting out to longs failed: type mismatch: out carries TimedDoubleSeq, longs carries "
       "TimedLongSeq"},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.message);
    // Starts as RTC_OK so that BAD_PARAMETER below proves pushConnect stored the code before it
    // threw.
    RTC::ReturnCode_t code = RTC::RTC_OK;
    try {
      pushConnect(*row.from, *row.to, PushOptions(), &code);
      // Records the failure without leaving the test, so the remaining row still runs.
      ADD_FAILURE() << "connected";
    } catch (const Failure& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
    EXPECT_EQ(code, RTC::BAD_PARAMETER);
    EXPECT_TRUE(connectorsBetween(row.from->ref, row.to->ref, "from").empty());
  }

  // From the in-port works as well; the name follows the ports.
  PushOptions options;
  options.policy = "skip";
  options.bufferLength = 8;
  // Starts as an error, so RTC_OK afterwards can only have been written by the call.
  RTC::ReturnCode_t code = RTC::RTC_ERROR;
  const RTC::ConnectorProfile made = pushConnect(i, o, options, &code);
  EXPECT_EQ(code, RTC::RTC_OK);
  EXPECT_STREQ(made.name.in(), "in_out");
  // Looked up from the out-port although the call began at the in-port: the connector has to be
  // found whichever port was passed first.
  const std::vector<RTC::ConnectorProfile> between = connectorsBetween(o.ref, i.ref, "out");
  ASSERT_EQ(between.size(), 1u);
  EXPECT_STREQ(between[0].connector_id.in(), made.connector_id.in());
  // Read back from the profile the port holds, which shows the options reached it. Property values
  // are text, so the length 8 returns as "8".
  EXPECT_EQ(nvString(between[0].properties, "dataport.publisher.push_policy"), "skip");
  EXPECT_EQ(nvString(between[0].properties, "dataport.buffer.length"), "8");
  EXPECT_TRUE(connectorsBetween(o.ref, i2.ref, "out").empty());
  // pushConnect hands back a plain profile, not a Connection, so nothing disconnects at scope exit
  // and the test has to do it by id.
  EXPECT_EQ(RTC::RTC_OK, out.getPortRef()->disconnect(made.connector_id));
}

TEST(Connection, RequestsBeyondThePortsLimitsAreNamed) {
  struct Row {
    int bufferLength;
    std::vector<std::pair<std::string, std::string>> properties;
    std::string problem;
  };
  // The limits are inclusive: 1024 samples pass and 1025 do not, a timeout of 10 passes and 10.5
  // does not. A bufferLength of 0 is accepted while -1 is refused, which lets the property rows
  // use 0 and be judged on their property alone.
  const Row rows[] = {
      {0, {}, ""},
      {1, {}, ""},
      {1024, {{"dataport.buffer.read.timeout", "10"}}, ""},
      {1025, {}, "buffer length 1025 is above the ports' limit of 1024 samples"},
      {-1, {}, "buffer length must be a whole number of samples from 1, not -1"},
      {0,
       {{"dataport.inport.buffer.length", "5000"}},
       "dataport.inport.buffer.length 5000 is above the ports' limit of 1024 samples"},
      {0,
       {{"dataport.buffer.length", "abc"}},
       "dataport.buffer.length must be a number, not 'abc'"},
      {0,
       {{"dataport.buffer.write.timeout", "10.5"}},
       "dataport.buffer.write.timeout 10.5 s is outside the ports' limit of 0 to 10 s"},
      {0,
       {{"dataport.buffer.read.timeout", "nan"}},
       "dataport.buffer.read.timeout must be a number, not 'nan'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.problem);
    PushOptions options;
    options.bufferLength = row.bufferLength;
    options.properties = row.properties;
    EXPECT_EQ(requestProblem(options), row.problem);
  }
}

}  // namespace
}  // namespace peer
