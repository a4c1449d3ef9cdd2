// orbkit in one process: the ORB words of the transport policy (a real
// ORB started on them serves the Unix socket they name), the address in a
// reference, the words for a real failed call, and the periodic thread.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

#include <orbkit/describe.h>
#include <orbkit/endpoint.h>
#include <orbkit/orb_options.h>
#include <orbkit/periodic.h>

namespace {

std::string after(const std::vector<std::string>& words, const std::string& prefix) {
  for (const std::string& w : words) {
    if (w.compare(0, prefix.size(), prefix) == 0) return w.substr(prefix.size());
  }
  return "";
}

TEST(OrbOptions, EveryOrbServesLoopbackAndItsUnixSocketUnlessGivenItsOwnEndpoint) {
  std::string note;
  std::vector<std::string> words = orbkit::orbArguments(orbkit::Transport(), {}, note);
  EXPECT_EQ(note, "");
  EXPECT_EQ(after(words, "giop:tcp:"), "127.0.0.1:");
  const std::string socket = after(words, "giop:unix:");
  ASSERT_NE(socket, "");

  CORBA::ORB_var orb = orbkit::initOrb("orbkit_test", words);
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(obj);
  PortableServer::POAManager_var manager = poa->the_POAManager();
  manager->activate();
  struct stat st;
  ASSERT_EQ(::stat(socket.c_str(), &st), 0) << socket;
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A reference names the TCP address first.
  CORBA::Object_var loc = orb->string_to_object("corbaloc:iiop:10.1.2.3:2810/manager");
  EXPECT_EQ(orbkit::endpointOf(loc), "10.1.2.3:2810");
  EXPECT_EQ(orbkit::endpointOf(CORBA::Object::_nil()), "");

  // A call to a port where nobody listens.
  CORBA::Object_var nobody = orb->string_to_object("corbaloc:iiop:127.0.0.1:1/nobody");
  try {
    nobody->_non_existent();
    ADD_FAILURE() << "a call to port 1 answered";
  } catch (const CORBA::Exception& e) {
    EXPECT_EQ(orbkit::describe(e), "no answer (TRANSIENT_ConnectFailed)");
    EXPECT_TRUE(orbkit::peerLost(e));
  }
  orb->destroy();

  std::vector<std::string> own =
      orbkit::orbArguments(orbkit::Transport(), {"-ORBendPoint", "giop:tcp::5000"}, note);
  EXPECT_EQ(after(own, "giop:unix:"), "");
  EXPECT_EQ(own.back(), "giop:tcp::5000");
  EXPECT_EQ(std::count(own.begin(), own.end(), "-ORBendPoint"), 1);
}

TEST(Periodic, StopEndsAWaitingThreadAndTheJobRunsOnlyAfterAPeriod) {
  std::atomic<int> runs(0);
  orbkit::Periodic periodic;
  periodic.start(3600, [&runs] { ++runs; });
  periodic.stop();
  EXPECT_EQ(runs.load(), 0);
}

TEST(Periodic, APeriodIsANumberAboveZero) {
  const struct {
    const char* text;
    double expected;
  } rows[] = {{"0.2", 0.2}, {" 3 ", 3.0},  {"", 10.0},    {"abc", 10.0}, {"0", 10.0},
              {"-1", 10.0}, {"nan", 10.0}, {"inf", 10.0}, {"5s", 10.0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(orbkit::periodFrom(row.text, 10.0), row.expected);
  }
}

}  // namespace
