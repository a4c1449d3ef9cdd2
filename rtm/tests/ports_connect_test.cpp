// The connection protocol of data ports as a peer sees it: profiles,
// connect and notify_connect results, stored connector profiles, the
// disconnect walk, and the clean-up of connections with dead peers.
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <rtm/InPort.h>
#include <rtm/OutPort.h>

#include "ports_support.h"
#include "testsupport/process.h"

namespace {

using portstest::Entries;

// A PortService of the test's own: on notify_connect it publishes the
// receiver it was given, as an in-port would, and keeps the last profile.
class FakeInPort : public virtual POA_RTC::PortService,
                   public virtual PortableServer::RefCountServantBase {
 public:
  // Call this before the connection is made: notify_connect() hands out whatever text is stored at
  // that moment.
  void publish(const std::string& ior) { ior_ = ior; }
  // The list and profile getters return new objects that the caller has to free, as the CORBA C++
  // mapping asks for results of variable size. The tests hold such results in _var types for that
  // reason.
  RTC::PortProfile* get_port_profile() override { return new RTC::PortProfile(); }
  RTC::ConnectorProfileList* get_connector_profiles() override {
    return new RTC::ConnectorProfileList();
  }
  RTC::ConnectorProfile* get_connector_profile(const char*) override {
    return new RTC::ConnectorProfile();
  }
  RTC::ReturnCode_t connect(RTC::ConnectorProfile&) override { return RTC::RTC_OK; }
  RTC::ReturnCode_t disconnect(const char*) override { return RTC::RTC_OK; }
  RTC::ReturnCode_t disconnect_all() override { return RTC::RTC_OK; }
  RTC::ReturnCode_t notify_connect(RTC::ConnectorProfile& prof) override {
    // The profile is an in-out argument, so the appended entry travels back to the caller. That is
    // how the out-port learns the receiver. Resizing the list keeps the entries already in it.
    const CORBA::ULong n = prof.properties.length();
    prof.properties.length(n + 1);
    prof.properties[n] = NVUtil::newNV("dataport.corba_cdr.inport_ior", ior_.c_str());
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t notify_disconnect(const char*) override {
    ++disconnects;
    return RTC::RTC_OK;
  }
  // Counted on an ORB thread, read by the test.
  std::atomic<int> disconnects{0};

 private:
  std::string ior_;
};

// A hostile PortService that lists itself first: on notify_connect it
// passes the profile on to the next port and then answers as told; it
// swallows every notify_disconnect.
class SwallowingPort : public FakeInPort {
 public:
  RTC::ReturnCode_t notify_connect(RTC::ConnectorProfile& prof) override {
    // The next port's answer is dropped. By the time this port answers with an error, the in-port
    // behind it has already set up its side, which is the state the clean-up has to deal with.
    if (prof.ports.length() > 1) prof.ports[1]->notify_connect(prof);
    return answer;
  }
  RTC::ReturnCode_t notify_disconnect(const char*) override { return RTC::RTC_OK; }
  RTC::ReturnCode_t answer = RTC::RTC_OK;
};

std::vector<std::string> names(const SDOPackage::NVList& list) {
  std::vector<std::string> result;
  for (CORBA::ULong i = 0; i < list.length(); ++i) result.push_back(std::string(list[i].name));
  return result;
}

class PortConnectTest : public ::testing::Test {
 protected:
  void SetUp() override { portstest::startManager(); }
  // Runs after the locals of the test body are destroyed, so connections left over may name
  // receivers and peer ports that no longer exist. The member ports are still alive here.
  void TearDown() override {
    out_.disconnect_all();
    in_.disconnect_all();
  }

  std::size_t storedOnOut() {
    RTC::ConnectorProfileList_var list = out_.get_connector_profiles();
    return list->length();
  }

  // The variables stand before the ports bound to them, so they are constructed earlier and
  // destroyed later.
  RTC::TimedDoubleSeq outValue_;
  RTC::TimedDoubleSeq inValue_;
  RTC::OutPort<RTC::TimedDoubleSeq> out_{"out", outValue_};
  RTC::InPort<RTC::TimedDoubleSeq> in_{"in", inValue_};
};

TEST_F(PortConnectTest, PortProfilesListTheDataPortProperties) {
  struct Row {
    const char* name;
    RTC::PortBase* port;
    const char* port_type;
    const char* subscription;
  };
  const std::vector<Row> rows = {{"in-port", &in_, "DataInPort", "Any"},
                                 {"out-port", &out_, "DataOutPort", "flush,new,periodic"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RTC::PortProfile_var prof = row.port->get_port_profile();
    EXPECT_EQ(0u, prof->interfaces.length());
    EXPECT_TRUE(prof->port_ref->_is_equivalent(row.port->getPortRef()));
    // Compared as a whole list, so the order of the properties is checked as well as their names.
    // The values below rely on it, as both lists share one index.
    const std::vector<std::string> expected_keys = {
        "port.port_type", "dataport.data_type", "dataport.subscription_type",
        "dataport.dataflow_type", "dataport.interface_type"};
    ASSERT_EQ(expected_keys, names(prof->properties));
    const std::vector<std::string> expected_values = {row.port_type, "TimedDoubleSeq",
                                                      row.subscription, "push,pull", "corba_cdr"};
    for (CORBA::ULong i = 0; i < prof->properties.length(); ++i) {
      // Extracting a string from an Any does not copy it: the text belongs to the Any and must not
      // be freed here.
      const char* text = 0;
      ASSERT_TRUE(prof->properties[i].value >>= text) << "not a string: " << expected_keys[i];
      EXPECT_EQ(expected_values[i], text);
    }
    CORBA::String_var ior = portstest::orb()->object_to_string(row.port->getPortRef());
    EXPECT_EQ("IDL:omg.org/RTC/PortService:1.0", portstest::iorTypeId(std::string(ior)));
  }
  in_.setName("comp0.in");
  EXPECT_STREQ("comp0.in", RTC::PortProfile_var(in_.get_port_profile())->name.in());
}

TEST_F(PortConnectTest, OneSidedConnectToAnOutPort) {
  portstest::Activated<portstest::CaptureReceiver> receiver;
  portstest::Activated<portstest::CaptureReceiver> other;
  const std::string ior = receiver.ior();
  CORBA::Any ref;
  ref <<= receiver.object();
  // A valid IOR of a live object, but of a PortService. The row that uses it shows that connect()
  // checks the type of the object and not only whether the text can be parsed.
  CORBA::String_var port_ior = portstest::orb()->object_to_string(out_.getPortRef());

  struct Row {
    const char* name;
    Entries entries;
    bool with_ref;
    RTC::ReturnCode_t expected;
  };
  const Entries push = portstest::pushEntries();
  // Takes the base list by value, so the shared push entries stay unchanged from row to row.
  auto with = [](Entries base, const Entries& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  // The codes tell the failing step apart: a missing or unusable receiver, an unknown data flow
  // and a limit out of range give BAD_PARAMETER, a subscription that cannot be set up gives
  // RTC_ERROR, and an unknown byte order gives UNSUPPORTED. A bad IOR is no error while a good
  // reference stands beside it. The push rate is accepted as dataport.push_rate too, and " Push "
  // shows that case and outer spaces do not matter.
  const std::vector<Row> rows = {
      {"IOR entry alone", with(push, {{"dataport.corba_cdr.inport_ior", ior}}), false, RTC::RTC_OK},
      {"reference entry alone", push, true, RTC::RTC_OK},
      {"neither", push, false, RTC::BAD_PARAMETER},
      {"garbage IOR", with(push, {{"dataport.corba_cdr.inport_ior", "IOR:0badf00d"}}), false,
       RTC::BAD_PARAMETER},
      {"garbage IOR, good reference", with(push, {{"dataport.corba_cdr.inport_ior", "not an IOR"}}),
       true, RTC::RTC_OK},
      {"IOR of an object that is no InPortCdr",
       with(push, {{"dataport.corba_cdr.inport_ior", std::string(port_ior)}}), false,
       RTC::BAD_PARAMETER},
      {"no interface type",
       {{"dataport.dataflow_type", "push"}, {"dataport.corba_cdr.inport_ior", ior}},
       false,
       RTC::BAD_PARAMETER},
      {"unknown data flow",
       {{"dataport.interface_type", "corba_cdr"},
        {"dataport.dataflow_type", "sideways"},
        {"dataport.corba_cdr.inport_ior", ior}},
       false,
       RTC::BAD_PARAMETER},
      {"no subscription type means flush",
       {{"dataport.interface_type", "corba_cdr"},
        {"dataport.dataflow_type", " Push "},
        {"dataport.corba_cdr.inport_ior", ior}},
       false,
       RTC::RTC_OK},
      {"unknown subscription type",
       with(portstest::pushEntries("bogus"), {{"dataport.corba_cdr.inport_ior", ior}}), false,
       RTC::RTC_ERROR},
      {"periodic without rate",
       with(portstest::pushEntries("periodic"), {{"dataport.corba_cdr.inport_ior", ior}}), false,
       RTC::RTC_ERROR},
      {"periodic with zero rate",
       with(portstest::pushEntries("periodic"),
            {{"dataport.corba_cdr.inport_ior", ior}, {"dataport.publisher.push_rate", "0"}}),
       false, RTC::RTC_ERROR},
      {"periodic with rate",
       with(portstest::pushEntries("periodic"),
            {{"dataport.corba_cdr.inport_ior", ior}, {"dataport.push_rate", "100"}}),
       false, RTC::RTC_OK},
      {"new", with(portstest::pushEntries("new"), {{"dataport.corba_cdr.inport_ior", ior}}), false,
       RTC::RTC_OK},
      {"unknown byte order",
       with(push,
            {{"dataport.corba_cdr.inport_ior", ior}, {"dataport.serializer.cdr.endian", "middle"}}),
       false, RTC::UNSUPPORTED},
      {"shorter flush time limit",
       with(push, {{"dataport.corba_cdr.inport_ior", ior}, {"dataport.flush.timeout", "0.5"}}),
       false, RTC::RTC_OK},
      {"flush time limit of the port's 1 s",
       with(push,
            {{"dataport.corba_cdr.inport_ior", ior}, {"dataport.outport.flush.timeout", "1"}}),
       false, RTC::RTC_OK},
      {"longer flush time limit than the port's",
       with(push,
            {{"dataport.corba_cdr.inport_ior", ior}, {"dataport.outport.flush.timeout", "1.5"}}),
       false, RTC::BAD_PARAMETER},
      {"zero flush time limit",
       with(push,
            {{"dataport.corba_cdr.inport_ior", ior}, {"dataport.outport.flush.timeout", "0"}}),
       false, RTC::BAD_PARAMETER},
      {"flush time limit that is no number",
       with(push,
            {{"dataport.corba_cdr.inport_ior", ior}, {"dataport.outport.flush.timeout", "soon"}}),
       false, RTC::BAD_PARAMETER},
      {"publisher buffer of 1024 samples",
       with(portstest::pushEntries("new"), {{"dataport.corba_cdr.inport_ior", ior},
                                            {"dataport.publisher.push_policy", "all"},
                                            {"dataport.outport.buffer.length", "1024"}}),
       false, RTC::RTC_OK},
      {"publisher buffer of 1025 samples",
       with(portstest::pushEntries("new"), {{"dataport.corba_cdr.inport_ior", ior},
                                            {"dataport.publisher.push_policy", "all"},
                                            {"dataport.outport.buffer.length", "1025"}}),
       false, RTC::BAD_PARAMETER},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RTC::ConnectorProfile prof = portstest::profile({out_.getPortRef()}, row.entries);
    // Entries hold text only, so the object reference, which travels as an object inside an Any,
    // is added by hand.
    if (row.with_ref) {
      const CORBA::ULong n = prof.properties.length();
      prof.properties.length(n + 1);
      prof.properties[n].name = CORBA::string_dup("dataport.corba_cdr.inport_ref");
      prof.properties[n].value = ref;
    }
    ASSERT_EQ(row.expected, out_.connect(prof));
    const std::string id(prof.connector_id);
    // connect() takes back what it began when a step fails. A direct notify_connect() behaves
    // differently and keeps the profile, as NotifyConnectStoresTheProfileEvenWhenAStepFails shows.
    if (row.expected != RTC::RTC_OK) {
      EXPECT_EQ(0u, storedOnOut()) << "a failed connect leaves nothing behind";
      continue;
    }
    // The id that comes back in the profile has 36 characters, the length of a UUID in its text
    // form.
    EXPECT_EQ(36u, id.size());
    // No row that succeeds names a byte order, so the port adds its own entry at the end of the
    // list. The caller sees it because the profile is passed in and out.
    const CORBA::ULong last = prof.properties.length() - 1;
    EXPECT_STREQ("dataport.serializer.cdr.endian", prof.properties[last].name);
    EXPECT_EQ("little,big",
              portstest::stringEntry(prof.properties, "dataport.serializer.cdr.endian"));
    RTC::ConnectorProfile_var stored = out_.get_connector_profile(id.c_str());
    EXPECT_EQ(id, std::string(stored->connector_id));
    EXPECT_EQ(prof.properties.length(), stored->properties.length());
    EXPECT_EQ(RTC::RTC_OK, out_.disconnect(id.c_str()));
    // The id is forgotten after the first disconnect, so a second one is treated like an id that
    // never existed.
    EXPECT_EQ(RTC::BAD_PARAMETER, out_.disconnect(id.c_str()));
  }
}

// The port's own flush.timeout (from its component's or the manager's
// configuration) is the longest limit a connection may ask for; a value
// that is no limit is reported and the default kept.
TEST_F(PortConnectTest, PortFlushTimeLimitBoundsTheConnections) {
  portstest::Activated<portstest::CaptureReceiver> receiver;
  struct Row {
    const char* name;
    const char* port_limit;
    const char* asked;
    RTC::ReturnCode_t expected;
    bool reported;
  };
  // The last row asks for 1.5 s to tell the possible outcomes apart: had 61 been accepted, or cut
  // to 60, the connection would be allowed. It is refused only because the default of 1 s is still
  // in force.
  const std::vector<Row> rows = {
      {"longer port limit allows 1.5 s", "2", "1.5", RTC::RTC_OK, false},
      {"shorter port limit refuses 0.5 s", "0.2", "0.5", RTC::BAD_PARAMETER, false},
      {"port limit that is no number keeps 1 s", "soon", "1", RTC::RTC_OK, true},
      {"port limit above a minute keeps 1 s", "61", "1.5", RTC::BAD_PARAMETER, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RTC::TimedDoubleSeq value;
    RTC::OutPort<RTC::TimedDoubleSeq> port("limited", value);
    coil::Properties prop;
    prop.setProperty("flush.timeout", row.port_limit);
    ::testing::internal::CaptureStderr();
    port.init(prop);
    // The capture ends before connect(), so text about a refused connection cannot be taken for
    // the report about the port's setting.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(row.reported, err.find("flush.timeout") != std::string::npos) << err;
    RTC::ConnectorProfile prof =
        portstest::profile({port.getPortRef()}, {{"dataport.interface_type", "corba_cdr"},
                                                 {"dataport.dataflow_type", "push"},
                                                 {"dataport.corba_cdr.inport_ior", receiver.ior()},
                                                 {"dataport.outport.flush.timeout", row.asked}});
    EXPECT_EQ(row.expected, port.connect(prof));
    port.disconnect_all();
  }
}

TEST_F(PortConnectTest, GivenByteOrderIsKept) {
  portstest::Activated<portstest::CaptureReceiver> receiver;
  Entries entries = portstest::pushEntries();
  entries.push_back({"dataport.corba_cdr.inport_ior", receiver.ior()});
  entries.push_back({"dataport.serializer.cdr.endian", "big"});
  RTC::ConnectorProfile prof = portstest::profile({out_.getPortRef()}, entries);
  ASSERT_EQ(RTC::RTC_OK, out_.connect(prof));
  // A byte order was given, so nothing is appended and the list keeps its length, unlike in the
  // rows of OneSidedConnectToAnOutPort.
  EXPECT_EQ(entries.size(), prof.properties.length());
  outValue_.data.length(1);
  EXPECT_TRUE(out_.write());
  ASSERT_EQ(1u, receiver.servant().received().size());
  const portstest::Bytes sent = receiver.servant().received()[0];
  // 8 bytes of time, 4 of element count, 4 of padding and 8 for one double make 24. The count 1
  // starts at offset 8, so little-endian puts the 1 into byte 8 and zero into byte 11; big-endian
  // would swap them.
  ASSERT_EQ(24u, sent.size());
  EXPECT_EQ(1u, sent[8]) << "push ignores the byte order and sends little-endian";
  EXPECT_EQ(0u, sent[11]);
}

TEST_F(PortConnectTest, DuplicateConnectorIdIsRefused) {
  portstest::Activated<portstest::CaptureReceiver> receiver;
  Entries entries = portstest::pushEntries();
  entries.push_back({"dataport.corba_cdr.inport_ior", receiver.ior()});
  RTC::ConnectorProfile first = portstest::profile({out_.getPortRef()}, entries, "fixed-id");
  ASSERT_EQ(RTC::RTC_OK, out_.connect(first));
  EXPECT_STREQ("fixed-id", first.connector_id);
  RTC::ConnectorProfile second = portstest::profile({out_.getPortRef()}, entries, "fixed-id");
  // The refusal must not disturb the connection that already owns the id, so exactly one stays
  // stored.
  EXPECT_EQ(RTC::PRECONDITION_NOT_MET, out_.connect(second));
  EXPECT_EQ(1u, storedOnOut());
}

// A port takes at most its connection limit; one more is refused as a full
// port, RTC_ERROR with one line on standard error, and nothing is kept.
TEST_F(PortConnectTest, ConnectionLimit) {
  portstest::Activated<portstest::CaptureReceiver> receiver;
  Entries entries = portstest::pushEntries();
  entries.push_back({"dataport.corba_cdr.inport_ior", receiver.ior()});
  struct Row {
    const char* name;
    const char* setting;  // connection_limit, or null for the program's limit of 1
    int limit;
    bool reported;
  };
  // Null and the empty string are different cases: null sets no property and lets the program call
  // setConnectionLimit(), while the empty string is set as a property, is not reported, and leaves
  // the default of 32.
  const std::vector<Row> rows = {{"set by the program", nullptr, 1, false},
                                 {"from the port's connection_limit", "2", 2, false},
                                 {"default", "", 32, false},
                                 {"setting that is no number keeps the default", "abc", 32, true},
                                 {"negative setting keeps the default", "-3", 32, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RTC::TimedDoubleSeq value;
    RTC::OutPort<RTC::TimedDoubleSeq> port("limited", value);
    coil::Properties prop;
    if (row.setting != nullptr) prop.setProperty("connection_limit", row.setting);
    ::testing::internal::CaptureStderr();
    port.init(prop);
    // Called after init(), so the program's value is the last one set.
    if (row.setting == nullptr) port.setConnectionLimit(1);
    EXPECT_EQ(row.reported, !::testing::internal::GetCapturedStderr().empty());
    for (int i = 0; i < row.limit; ++i) {
      RTC::ConnectorProfile prof = portstest::profile({port.getPortRef()}, entries);
      ASSERT_EQ(RTC::RTC_OK, port.connect(prof)) << "connection " << i;
    }
    RTC::ConnectorProfile more = portstest::profile({port.getPortRef()}, entries);
    ::testing::internal::CaptureStderr();
    // Connection number limit + 1. The profile has the same entries as those that succeeded, so
    // the limit is the only reason left to refuse it.
    EXPECT_EQ(RTC::RTC_ERROR, port.connect(more));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_NE(std::string::npos, err.find("limit of " + std::to_string(row.limit))) << err;
    // The connectors and the stored profiles are counted separately, because a refused connect
    // must leave neither behind.
    EXPECT_EQ(static_cast<std::size_t>(row.limit), port.connectorCount());
    EXPECT_EQ(static_cast<CORBA::ULong>(row.limit),
              RTC::ConnectorProfileList_var(port.get_connector_profiles())->length());
    port.disconnect_all();
  }
}

// A full port lets go of a connection whose peer port is gone before it
// refuses another, so that peers that went away do not fill it for good.
TEST_F(PortConnectTest, FullPortLetsGoOfConnectionsWithPeersThatAreGone) {
  portstest::Activated<portstest::CaptureReceiver> receiver;
  out_.setConnectionLimit(1);
  {
    // Leaving this block takes the peer port away while the receiver stays alive. A send would
    // still succeed, so only the peer port itself can show that the connection is dead.
    portstest::Activated<FakeInPort> fake;
    fake.servant().publish(receiver.ior());
    RTC::PortService_var peer = RTC::PortService::_narrow(fake.object());
    RTC::ConnectorProfile gone =
        portstest::profile({out_.getPortRef(), peer.in()}, portstest::pushEntries(), "gone");
    ASSERT_EQ(RTC::RTC_OK, out_.connect(gone));
  }
  Entries entries = portstest::pushEntries();
  entries.push_back({"dataport.corba_cdr.inport_ior", receiver.ior()});
  RTC::ConnectorProfile next = portstest::profile({out_.getPortRef()}, entries, "next");
  // With a limit of 1 this succeeds only if the connection "gone" was removed first. The list
  // below confirms that it was replaced and that the limit was not exceeded.
  EXPECT_EQ(RTC::RTC_OK, out_.connect(next));
  RTC::ConnectorProfileList_var stored = out_.get_connector_profiles();
  ASSERT_EQ(1u, stored->length());
  EXPECT_STREQ("next", stored[0].connector_id);
}

TEST_F(PortConnectTest, NotifyConnectStoresTheProfileEvenWhenAStepFails) {
  RTC::ConnectorProfile prof =
      portstest::profile({out_.getPortRef()}, portstest::pushEntries(), "no-receiver");
  // Called directly, as a peer would do it. The missing receiver makes the step fail, but the
  // profile stays stored, so that a later disconnect with its id still finds it.
  EXPECT_EQ(RTC::BAD_PARAMETER, out_.notify_connect(prof));
  RTC::ConnectorProfile_var stored = out_.get_connector_profile("no-receiver");
  EXPECT_STREQ("no-receiver", stored->connector_id);
  EXPECT_EQ(RTC::RTC_OK, out_.disconnect("no-receiver"));
}

TEST_F(PortConnectTest, DisconnectResults) {
  // A profile this port is not listed in, with no ports at all.
  RTC::ConnectorProfile empty = portstest::profile({}, portstest::pushEntries(), "no-ports");
  // The port is not in the list, yet the profile is stored: the disconnect that follows answers
  // PRECONDITION_NOT_MET and not BAD_PARAMETER, the answer for an id the port does not know.
  EXPECT_EQ(RTC::BAD_PARAMETER, out_.notify_connect(empty));
  EXPECT_EQ(RTC::PRECONDITION_NOT_MET, out_.disconnect("no-ports"));

  // A profile whose only port is gone: every notify_disconnect raises.
  RTC::PortService_var gone;
  {
    portstest::Activated<FakeInPort> fake;
    // The reference outlives the servant, which goes away at the end of this block. What remains
    // is a well-formed reference to nothing.
    gone = RTC::PortService::_narrow(fake.object());
  }
  RTC::ConnectorProfile dead = portstest::profile({gone.in()}, portstest::pushEntries(), "dead");
  EXPECT_EQ(RTC::BAD_PARAMETER, out_.notify_connect(dead));
  // The id is known, but no listed port could be told. That gives RTC_ERROR, a third result beside
  // an unknown id and a profile without ports.
  EXPECT_EQ(RTC::RTC_ERROR, out_.disconnect("dead"));
  EXPECT_EQ(RTC::BAD_PARAMETER, out_.disconnect("unknown"));
  EXPECT_EQ(RTC::BAD_PARAMETER, out_.notify_disconnect("unknown"));
}

// Profile queries change nothing: a peer port that is gone leaves the
// connection in place until a send to its receiver fails, which drops it
// and tells the peer port.
TEST_F(PortConnectTest, ConnectionWithARawPeerPortAndItsCleanUp) {
  auto receiver = std::make_unique<portstest::Activated<portstest::CaptureReceiver>>();
  portstest::Activated<FakeInPort> fake;
  fake.servant().publish(receiver->ior());
  RTC::PortService_var peer = RTC::PortService::_narrow(fake.object());
  RTC::ConnectorProfile prof =
      portstest::profile({out_.getPortRef(), peer.in()}, portstest::pushEntries());
  ASSERT_EQ(RTC::RTC_OK, out_.connect(prof));
  EXPECT_TRUE(out_.write());
  EXPECT_EQ(1u, receiver->servant().received().size());
  // Two queries that each build a full profile, followed by a check that the peer was not told
  // anything. They run while the connection works, so a disconnect here could only come from the
  // queries.
  EXPECT_EQ(1u, storedOnOut());
  EXPECT_EQ(1u, RTC::PortProfile_var(out_.get_port_profile())->connector_profiles.length());
  EXPECT_EQ(0, fake.servant().disconnects.load()) << "a query told the peer nothing";

  // The receiver goes but the peer port stays, so the next write fails in the send itself while
  // there is still somebody to notify.
  receiver->withdraw();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(out_.write());
  // The port forgets the connection first and then tells the peer port,
  // from its clean-up thread.
  EXPECT_TRUE(testsupport::waitFor([&] { return fake.servant().disconnects.load() > 0; }, 10))
      << "the peer port hears the connection is gone";
  EXPECT_EQ(0u, storedOnOut());
  // Read after the wait above, so that what was printed up to the notice is in the capture.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("lost its peer")) << err;
  EXPECT_EQ(1, fake.servant().disconnects.load()) << "the peer port is told once";
}

// A port named twice in a profile would have notify_connect pass the
// profile on to itself without end: it is refused before any step, from
// connect or from a peer's notify_connect, and nothing is kept.
TEST_F(PortConnectTest, ProfileNamingAPortTwiceIsRefused) {
  struct Row {
    const char* name;
    std::vector<RTC::PortService_ptr> ports;
    bool by_connect;
  };
  // The rows cover neighbours in the list as well as a port repeated around another one, so
  // comparing only adjacent entries would not be enough. The last two enter through
  // notify_connect(), which a peer can call without any connect() on this side.
  const std::vector<Row> rows = {
      {"out-port to itself", {out_.getPortRef(), out_.getPortRef()}, true},
      {"in-port to itself", {in_.getPortRef(), in_.getPortRef()}, true},
      {"out-port listed twice around the in-port",
       {out_.getPortRef(), in_.getPortRef(), out_.getPortRef()},
       true},
      {"in-port listed twice after the out-port",
       {out_.getPortRef(), in_.getPortRef(), in_.getPortRef()},
       true},
      {"notify_connect from a peer, out-port twice", {out_.getPortRef(), out_.getPortRef()}, false},
      {"notify_connect from a peer, in-port twice",
       {in_.getPortRef(), out_.getPortRef(), in_.getPortRef()},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RTC::ConnectorProfile prof = portstest::profile(row.ports, portstest::pushEntries(), "twice");
    // Picks the local object behind the first reference in the list, so each row is sent to the
    // port it names first. Both branches are cast because the two port classes differ and need a
    // common type.
    RTC::PortBase& target = row.ports[0]->_is_equivalent(out_.getPortRef())
                                ? static_cast<RTC::PortBase&>(out_)
                                : static_cast<RTC::PortBase&>(in_);
    EXPECT_EQ(RTC::BAD_PARAMETER,
              row.by_connect ? target.connect(prof) : target.notify_connect(prof));
    // Both ports are checked, not only the one called, since the profile must not have been passed
    // on before the refusal.
    EXPECT_EQ(0u, storedOnOut());
    EXPECT_EQ(0u, RTC::ConnectorProfileList_var(in_.get_connector_profiles())->length());
    EXPECT_EQ(0u, in_.connectorCount());
  }
}

// A peer that swallows notify_disconnect cannot keep its connection on the
// port: the port removes its own connector (and the receiver with it)
// whatever the peer answers, on disconnect, disconnect_all and a connect
// the peer refuses.
TEST_F(PortConnectTest, PeerThatSwallowsTheNoticeCannotKeepItsConnection) {
  struct Row {
    const char* name;
    RTC::ReturnCode_t peer_answer;
    bool disconnect_all;
  };
  const std::vector<Row> rows = {{"disconnect", RTC::RTC_OK, false},
                                 {"disconnect_all", RTC::RTC_OK, true},
                                 {"connect the peer refuses", RTC::RTC_ERROR, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    portstest::Activated<SwallowingPort> hostile;
    hostile.servant().answer = row.peer_answer;
    RTC::PortService_var peer = RTC::PortService::_narrow(hostile.object());
    // The peer is listed first, so the profile goes through it before it reaches the in-port, and
    // the peer's answer is the one that comes back.
    RTC::ConnectorProfile prof =
        portstest::profile({peer.in(), in_.getPortRef()}, portstest::pushEntries());
    // The peer's answer is the result of connect(), even though the in-port's own step has been
    // taken by then.
    ASSERT_EQ(row.peer_answer, in_.connect(prof));
    // Kept from the profile before anything is closed. It is present in the refused case too,
    // which shows that a receiver had been created and has to be withdrawn.
    const std::string ior =
        portstest::stringEntry(prof.properties, "dataport.corba_cdr.inport_ior");
    ASSERT_FALSE(ior.empty());
    // The refused row has no disconnect: there connect() itself must have removed the connector
    // before it returned, and the checks below apply to it unchanged.
    if (row.peer_answer == RTC::RTC_OK) {
      EXPECT_EQ(1u, in_.connectorCount());
      EXPECT_EQ(RTC::RTC_OK,
                row.disconnect_all ? in_.disconnect_all() : in_.disconnect(prof.connector_id));
    }
    EXPECT_EQ(0u, in_.connectorCount());
    EXPECT_EQ(0u, RTC::ConnectorProfileList_var(in_.get_connector_profiles())->length());
    // The reference is built again from the saved text, as by a peer that kept the IOR, so the
    // call tests the receiver itself and not the port's records.
    CORBA::Object_var object = portstest::orb()->string_to_object(ior.c_str());
    OpenRTM::InPortCdr_var receiver = OpenRTM::InPortCdr::_narrow(object);
    OpenRTM::CdrData data;
    EXPECT_THROW(receiver->put(data), CORBA::OBJECT_NOT_EXIST) << "the receiver is withdrawn";
  }
}

// The buffers of an in-port together hold at most max_buffer_bytes: a
// sample too large for a buffer of its connection's length within that is
// refused, once reported, and the connection goes on with samples that fit.
TEST_F(PortConnectTest, InPortBuffersStayWithinTheirByteLimit) {
  RTC::TimedDoubleSeq value;
  RTC::InPort<RTC::TimedDoubleSeq> port("bounded", value);
  coil::Properties prop;
  // The buffer has 8 slots, which leaves 100000 / 8 = 12500 bytes for each sample. 23 doubles take
  // 16 + 184 = 200 bytes and fit. 2000 doubles take 16 + 16000 = 16016 bytes and are refused,
  // although a single one would be within the total.
  prop.setProperty("max_buffer_bytes", "100000");
  port.init(prop);
  RTC::ConnectorProfile prof =
      portstest::profile({out_.getPortRef(), port.getPortRef()}, portstest::pushEntries());
  ASSERT_EQ(RTC::RTC_OK, out_.connect(prof));
  outValue_.data.length(23);
  EXPECT_TRUE(out_.write()) << "8 samples of 200 bytes fit";
  outValue_.data.length(2000);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(out_.write()) << "8 samples of 16 kB do not";
  EXPECT_FALSE(out_.write());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Two writes were refused but only one line was printed: a writer in a fast loop must not fill
  // the log.
  EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
  EXPECT_NE(std::string::npos, err.find("limit of 100000 bytes (max_buffer_bytes)")) << err;
  EXPECT_EQ(RTC::DataPortStatus::PORT_ERROR, out_.getStatus(0));
  outValue_.data.length(23);
  // A second that no earlier sample had, so the last read can be recognised as this write.
  outValue_.tm.sec = 9;
  EXPECT_TRUE(out_.write());
  std::vector<CORBA::ULong> lengths;
  while (port.isNew() && port.read()) lengths.push_back(value.data.length());
  // Only the two samples that fit come out. The refused ones left neither an empty nor a cut-off
  // entry between them.
  EXPECT_EQ((std::vector<CORBA::ULong>{23, 23}), lengths);
  EXPECT_EQ(9u, value.tm.sec);
}

TEST_F(PortConnectTest, InPortAndOutPortInEitherOrder) {
  struct Row {
    const char* name;
    bool out_first;
    bool disconnect_on_out;
  };
  const std::vector<Row> rows = {{"[out, in], disconnect on out", true, true},
                                 {"[in, out], disconnect on in", false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<RTC::PortService_ptr> ports = {out_.getPortRef(), in_.getPortRef()};
    // The order in the list decides which port sees the profile first. With the out-port in front,
    // the entry with the receiver is added only by the port after it, yet the connection has to
    // work the same way.
    if (!row.out_first) std::swap(ports[0], ports[1]);
    RTC::ConnectorProfile prof = portstest::profile(ports, portstest::pushEntries());
    // The port listed second makes the call, so connect() has to work for a caller that is not at
    // the head of the list. One cast is enough here, as the other port then converts to the base
    // type.
    RTC::PortBase& caller = row.out_first ? static_cast<RTC::PortBase&>(in_) : out_;
    ASSERT_EQ(RTC::RTC_OK, caller.connect(prof));
    EXPECT_FALSE(portstest::stringEntry(prof.properties, "dataport.corba_cdr.inport_ior").empty());

    outValue_.tm.sec = 42;
    outValue_.data.length(3);
    EXPECT_TRUE(out_.write());
    ASSERT_TRUE(in_.read());
    EXPECT_EQ(42u, inValue_.tm.sec);
    EXPECT_EQ(3u, inValue_.data.length());

    // Each row closes from one side only, and the checks below look at both ports, so the
    // disconnect has to reach the other one as well.
    RTC::PortBase& closer = row.disconnect_on_out ? static_cast<RTC::PortBase&>(out_) : in_;
    EXPECT_EQ(RTC::RTC_OK, closer.disconnect(prof.connector_id));
    EXPECT_EQ(0u, RTC::ConnectorProfileList_var(in_.get_connector_profiles())->length());
    EXPECT_EQ(0u, storedOnOut());
    // With no connection left, write() returns false.
    EXPECT_FALSE(out_.write());
  }
}

TEST_F(PortConnectTest, PullConnection) {
  RTC::ConnectorProfile prof = portstest::profile(
      {in_.getPortRef(), out_.getPortRef()},
      {{"dataport.interface_type", "corba_cdr"}, {"dataport.dataflow_type", "pull"}});
  ASSERT_EQ(RTC::RTC_OK, in_.connect(prof));
  // In a pull connection the roles are reversed: the out-port publishes an object in the profile,
  // and the in-port fetches from it.
  EXPECT_FALSE(portstest::stringEntry(prof.properties, "dataport.corba_cdr.outport_ior").empty());
  EXPECT_FALSE(in_.read()) << "nothing written yet";
  outValue_.tm.sec = 7;
  outValue_.data.length(2);
  outValue_.data[1] = 2.5;
  // Nothing is sent to the in-port here. The write succeeds by keeping the sample until read() on
  // the other side asks for it.
  EXPECT_TRUE(out_.write());
  ASSERT_TRUE(in_.read());
  EXPECT_EQ(7u, inValue_.tm.sec);
  ASSERT_EQ(2u, inValue_.data.length());
  EXPECT_EQ(2.5, inValue_.data[1]);
  EXPECT_EQ(RTC::RTC_OK, out_.disconnect(prof.connector_id));
  // The disconnect was made on the out-port, so the in-port must have been told through the stored
  // profile.
  EXPECT_EQ(0u, in_.connectorCount());
}

TEST_F(PortConnectTest, PutErrorsKeepTheConnection) {
  portstest::Activated<portstest::CaptureReceiver> receiver;
  // The receiver is reachable and answers, only with a refusal. That differs from a send that
  // fails because the receiver is gone, which drops the connection.
  receiver.servant().answer(OpenRTM::BUFFER_FULL);
  Entries entries = portstest::pushEntries();
  entries.push_back({"dataport.corba_cdr.inport_ior", receiver.ior()});
  RTC::ConnectorProfile prof = portstest::profile({out_.getPortRef()}, entries);
  ASSERT_EQ(RTC::RTC_OK, out_.connect(prof));
  EXPECT_FALSE(out_.write());
  EXPECT_EQ(RTC::DataPortStatus::SEND_FULL, out_.getStatus(0));
  EXPECT_EQ(1u, out_.connectorCount());
  // The same receiver accepts again, and the next write succeeds without a new connect. The status
  // list then has one entry, so the connection was neither lost nor doubled.
  receiver.servant().answer(OpenRTM::PORT_OK);
  EXPECT_TRUE(out_.write());
  EXPECT_EQ(RTC::DataPortStatusList{RTC::DataPortStatus::PORT_OK}, out_.getStatusList());
}

}  // namespace
