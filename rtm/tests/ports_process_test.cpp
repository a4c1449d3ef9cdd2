// Data ports between processes: every subscription type and both data-flow
// types carry samples from a writer process to a reader process, a reader
// killed mid-stream leaves the writer running, hung readers cost a write
// one flush time limit together, samples a sender delivered outlive its
// connection, and connects that a port refuses leave nothing behind.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <rtm/InPort.h>
#include <rtm/OutPort.h>

#include "testsupport/process.h"

#include "ports_support.h"

namespace {

using portstest::Entries;

struct Peer {
  testsupport::Process process;
  RTC::PortService_var port;
};

std::string program() { return std::string(RTM_TEST_PROGS_DIR) + "/ports_peer"; }

// Starts ports_peer with `args` and resolves the port it publishes.
void startPeer(Peer& peer, const std::string& dir, const std::vector<std::string>& args) {
  const std::string ior_file = dir + "/" + args[0] + ".ior";
  std::remove(ior_file.c_str());
  std::vector<std::string> argv = {program(), args[0], ior_file};
  argv.insert(argv.end(), args.begin() + 1, args.end());
  peer.process = testsupport::Process(argv);
  ASSERT_TRUE(testsupport::waitFor(
      [&] { return !testsupport::readFile(ior_file).empty() || !peer.process.running(); }, 10))
      << args[0] << " did not publish its port";
  std::string ior = testsupport::readFile(ior_file);
  ior.erase(ior.find_last_not_of("\n") + 1);
  ASSERT_FALSE(ior.empty()) << args[0] << " ended: " << peer.process.err();
  CORBA::Object_var object = portstest::orb()->string_to_object(ior.c_str());
  peer.port = RTC::PortService::_narrow(object);
  ASSERT_FALSE(CORBA::is_nil(peer.port));
}

int countLines(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, prefix.size(), prefix) == 0) ++count;
  }
  return count;
}

struct Report {
  long cycles = 0;
  unsigned long connectors = 0;
  long ok = 0;
  long max_us = 0;
};

std::vector<Report> reports(const std::string& text) {
  std::vector<Report> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    Report r;
    if (std::sscanf(line.c_str(), "cycles=%ld connectors=%lu ok=%ld max_us=%ld", &r.cycles,
                    &r.connectors, &r.ok, &r.max_us) == 4) {
      result.push_back(r);
    }
  }
  return result;
}

class PortProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    portstest::startManager();
    dir_ = testsupport::tempDir("ports");
    in_.reset(new RTC::InPort<RTC::TimedDoubleSeq>("in", inValue_));
  }
  void TearDown() override {
    in_->disconnect_all();
    in_.reset();
    testsupport::removeTree(dir_);
  }

  // Starts a writer and a reader and connects them; the connector id is
  // returned through `id`.
  void connectPeers(const Entries& entries, const std::string& length, const std::string& period_us,
                    std::string& id) {
    startPeer(writer_, dir_, {"writer", length, period_us});
    startPeer(reader_, dir_, {"reader"});
    RTC::ConnectorProfile prof =
        portstest::profile({writer_.port.in(), reader_.port.in()}, entries);
    try {
      ASSERT_EQ(RTC::RTC_OK, writer_.port->connect(prof));
    } catch (const CORBA::Exception& e) {
      FAIL() << "connect raised " << e._name() << "; writer: " << writer_.process.err()
             << " reader: " << reader_.process.err();
    }
    id = std::string(prof.connector_id);
  }

  struct Sent {
    int connect = -1;
    long wrote = -1;
    int disconnect = -1;
  };
  // Runs a sender process that connects to `target` in the order given
  // ("out,in" or "in,out") with the extra key=value entries, writes
  // `count` samples, disconnects and ends.
  Sent send(RTC::PortBase& target, long count, const char* order,
            const std::vector<std::string>& entries) {
    const std::string ior_file = dir_ + "/target.ior";
    CORBA::String_var ior = portstest::orb()->object_to_string(target.getPortRef());
    testsupport::writeFile(ior_file, std::string(ior) + "\n");
    std::vector<std::string> argv = {program(), "sender", ior_file, std::to_string(count), order};
    argv.insert(argv.end(), entries.begin(), entries.end());
    testsupport::Process sender(argv);
    Sent sent;
    EXPECT_NE(-1, sender.wait(20)) << "the sender did not end";
    // Nothing on standard error but the sender's port naming a setting it
    // refused.
    std::istringstream err(sender.err());
    for (std::string line; std::getline(err, line);) {
      EXPECT_EQ(0u, line.find("OutPort unknown.out: connector ")) << line;
      EXPECT_NE(std::string::npos, line.find(" refused: ")) << line;
    }
    std::istringstream out(sender.out());
    for (std::string line; std::getline(out, line);) {
      std::sscanf(line.c_str(), "connect %d", &sent.connect);
      std::sscanf(line.c_str(), "wrote %ld", &sent.wrote);
      std::sscanf(line.c_str(), "disconnect %d", &sent.disconnect);
    }
    return sent;
  }

  std::string dir_;
  Peer writer_;
  Peer reader_;
  RTC::TimedDoubleSeq inValue_;
  std::unique_ptr<RTC::InPort<RTC::TimedDoubleSeq>> in_;
};

TEST_F(PortProcessTest, SamplesFlowForEverySubscriptionAndDataFlow) {
  struct Row {
    const char* name;
    Entries entries;
    const char* length;
    const char* period_us;
  };
  Entries periodic = portstest::pushEntries("periodic");
  periodic.push_back({"dataport.publisher.push_rate", "200"});
  const std::vector<Row> rows = {
      {"push flush", portstest::pushEntries("flush"), "23", "1000"},
      {"push new", portstest::pushEntries("new"), "23", "1000"},
      {"push periodic", periodic, "23", "1000"},
      {"pull",
       {{"dataport.interface_type", "corba_cdr"}, {"dataport.dataflow_type", "pull"}},
       "23",
       "1000"},
      {"push new, 2.4 MB samples", portstest::pushEntries("new"), "307200", "10000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string id;
    connectPeers(row.entries, row.length, row.period_us, id);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(
        testsupport::waitFor([&] { return countLines(reader_.process.out(), "got ") >= 20; }, 20))
        << reader_.process.out() << reader_.process.err();
    EXPECT_EQ(0, countLines(reader_.process.out(), "bad ")) << reader_.process.out();
    EXPECT_NE(std::string::npos, reader_.process.out().find(std::string(" ") + row.length + "\n"));
    EXPECT_EQ(RTC::RTC_OK, writer_.port->disconnect(id.c_str()));
    reader_.process.stop();
    writer_.process.stop();
    EXPECT_EQ("", writer_.process.err());
    EXPECT_EQ("", reader_.process.err());
  }
}

TEST_F(PortProcessTest, KilledReaderIsDroppedAndTheWriterKeepsItsPeriod) {
  for (const char* subscription : {"flush", "new"}) {
    SCOPED_TRACE(subscription);
    std::string id;
    connectPeers(portstest::pushEntries(subscription), "23", "1000", id);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
          const std::vector<Report> r = reports(writer_.process.out());
          return countLines(reader_.process.out(), "got ") >= 10 && !r.empty() &&
                 r.back().connectors == 1;
        },
        10));
    reader_.process.signal(SIGKILL);
    reader_.process.wait(5);

    // The connector goes, and the writer goes on cycling.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
          const std::vector<Report> r = reports(writer_.process.out());
          return !r.empty() && r.back().connectors == 0;
        },
        10))
        << writer_.process.out();
    const std::size_t dropped_at = reports(writer_.process.out()).size();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return reports(writer_.process.out()).size() >= dropped_at + 3; }, 10));
    const std::vector<Report> r = reports(writer_.process.out());
    for (std::size_t i = 1; i < r.size(); ++i) {
      SCOPED_TRACE("report " + std::to_string(i));
      EXPECT_GT(r[i].cycles, r[i - 1].cycles);
      EXPECT_LT(r[i].max_us, 500000) << "a write() waited for the dead peer";
    }
    EXPECT_EQ(r[dropped_at - 1].ok, r.back().ok) << "writes after the drop return false";

    const std::string err = writer_.process.err();
    EXPECT_EQ(1, countLines(err, "OutPort ")) << err;
    EXPECT_EQ(1, countLines(err, "")) << "nothing but the one report: " << err;
    EXPECT_NE(std::string::npos, err.find(id)) << err;
    writer_.process.stop();
  }
}

}  // namespace

namespace {

// Readers stopped with SIGSTOP never answer: each flush put() waits for
// its time limit and then drops its connection. The puts of one write run
// at the same time, so four hung readers cost the writer one limit, not
// four.
TEST_F(PortProcessTest, HungFlushReadersCostOneTimeLimitTogether) {
  struct Row {
    const char* name;
    std::vector<std::string> writer_options;
    Entries extra;
    long limit_us;
  };
  const std::vector<Row> rows = {
      {"limit from the connection", {}, {{"dataport.outport.flush.timeout", "0.2"}}, 200000},
      {"limit from the manager's configuration",
       {"-o", "port.outport.dataport.flush.timeout:0.2"},
       {},
       200000},
      {"default limit", {}, {}, 1000000},
  };
  const int kReaders = 4;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> writer_args = {"writer", "23", "1000"};
    writer_args.insert(writer_args.end(), row.writer_options.begin(), row.writer_options.end());
    startPeer(writer_, dir_, writer_args);
    if (HasFatalFailure()) return;
    std::vector<Peer> readers(kReaders);
    for (int k = 0; k < kReaders; ++k) {
      startPeer(readers[k], dir_, {"reader"});
      if (HasFatalFailure()) return;
      Entries entries = portstest::pushEntries("flush");
      entries.insert(entries.end(), row.extra.begin(), row.extra.end());
      RTC::ConnectorProfile prof =
          portstest::profile({writer_.port.in(), readers[k].port.in()}, entries);
      ASSERT_EQ(RTC::RTC_OK, writer_.port->connect(prof));
    }
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
          for (Peer& reader : readers) {
            if (countLines(reader.process.out(), "got ") < 10) return false;
          }
          return true;
        },
        10));
    for (Peer& reader : readers) reader.process.signal(SIGSTOP);

    // Every connection goes, one line each, and the writer cycles on.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return countLines(writer_.process.err(), "OutPort ") == kReaders; }, 20))
        << writer_.process.err();
    const std::size_t lost_at = reports(writer_.process.out()).size();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return reports(writer_.process.out()).size() >= lost_at + 3; }, 10));
    long longest = 0;
    for (const Report& r : reports(writer_.process.out())) longest = std::max(longest, r.max_us);
    EXPECT_LT(longest, 2 * row.limit_us) << "the hung readers' limits added up";
    const std::string err = writer_.process.err();
    EXPECT_EQ(kReaders, countLines(err, "")) << "nothing but the reports: " << err;

    for (Peer& reader : readers) {
      reader.process.signal(SIGKILL);
      reader.process.wait(5);
    }
    writer_.process.stop();
  }
}

// A sender that connects, writes and disconnects at once (as `rtc inject
// --hold 0` does) before the reader's next cycle: every sample its put()
// acknowledged is still read, oldest first, and then nothing more.
TEST_F(PortProcessTest, AcknowledgedSamplesOutliveTheirConnection) {
  struct Row {
    const char* name;
    long count;
    const char* order;
  };
  const std::vector<Row> rows = {{"three samples", 3, "out,in"},
                                 {"a full buffer of eight", 8, "out,in"},
                                 {"in-port listed first", 3, "in,out"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Sent sent = send(*in_, row.count, row.order, {});
    ASSERT_EQ(RTC::RTC_OK, sent.connect);
    EXPECT_EQ(row.count, sent.wrote);
    EXPECT_EQ(RTC::RTC_OK, sent.disconnect);
    EXPECT_EQ(0u, in_->connectorCount());
    for (long k = 1; k <= row.count; ++k) {
      SCOPED_TRACE("sample " + std::to_string(k));
      EXPECT_TRUE(in_->isNew());
      ASSERT_TRUE(in_->read());
      EXPECT_EQ(static_cast<CORBA::ULong>(k), inValue_.tm.sec);
      ASSERT_EQ(3u, inValue_.data.length());
      EXPECT_EQ(k + 2.0, inValue_.data[2]);
    }
    EXPECT_FALSE(in_->isNew());
    EXPECT_FALSE(in_->read()) << "no connection: nothing is read back";
  }
}

// Every connection has its own buffer: a second writer that connects while
// samples of the first wait, asking for a buffer and read settings of its
// own, drops none of them and changes nothing of the first; samples are
// read in the order they came, and a read never waits for a writer, even
// one that asked the port to block.
TEST_F(PortProcessTest, SecondWriterLeavesTheFirstWritersSamplesAndReads) {
  RTC::TimedDoubleSeq first_value;
  RTC::OutPort<RTC::TimedDoubleSeq> first("first", first_value);
  RTC::ConnectorProfile prof =
      portstest::profile({first.getPortRef(), in_->getPortRef()}, portstest::pushEntries("flush"));
  ASSERT_EQ(RTC::RTC_OK, first.connect(prof));
  first_value.data.length(3);
  for (CORBA::ULong sec = 101; sec <= 105; ++sec) {
    first_value.tm.sec = sec;
    ASSERT_TRUE(first.write());
  }

  const Sent sent = send(*in_, 3, "out,in",
                         {"dataport.buffer.length=4", "dataport.buffer.read.empty_policy=block",
                          "dataport.buffer.read.timeout=10"});
  ASSERT_EQ(RTC::RTC_OK, sent.connect);
  EXPECT_EQ(3, sent.wrote);
  EXPECT_EQ(RTC::RTC_OK, sent.disconnect);

  std::vector<CORBA::ULong> read;
  while (in_->isNew() && in_->read()) read.push_back(inValue_.tm.sec);
  EXPECT_EQ((std::vector<CORBA::ULong>{101, 102, 103, 104, 105, 1, 2, 3}), read);

  // Nothing waits: the read gives the last sample back at once, under the
  // port's own empty policy, not the writer's block of 10 s.
  std::future<bool> again = std::async(std::launch::async, [this] { return in_->read(); });
  ASSERT_EQ(std::future_status::ready, again.wait_for(std::chrono::seconds(2)))
      << "a read waited for a writer";
  EXPECT_TRUE(again.get());
  EXPECT_EQ(3u, inValue_.tm.sec);
  first.disconnect_all();
}

// Profile queries call no peer and drop nothing: with the reader stopped
// (its port does not answer), the writer's port still lists the connection
// and carries on once the reader does.
TEST_F(PortProcessTest, QueriesLeaveConnectionsOfAPeerThatDoesNotAnswer) {
  startPeer(reader_, dir_, {"reader"});
  if (HasFatalFailure()) return;
  RTC::TimedDoubleSeq out_value;
  RTC::OutPort<RTC::TimedDoubleSeq> out("out", out_value);
  RTC::ConnectorProfile prof =
      portstest::profile({out.getPortRef(), reader_.port.in()}, portstest::pushEntries("flush"));
  ASSERT_EQ(RTC::RTC_OK, out.connect(prof));
  reader_.process.signal(SIGSTOP);
  EXPECT_EQ(1u, RTC::PortProfile_var(out.get_port_profile())->connector_profiles.length());
  EXPECT_EQ(1u, RTC::ConnectorProfileList_var(out.get_connector_profiles())->length());
  EXPECT_STREQ(
      prof.connector_id,
      RTC::ConnectorProfile_var(out.get_connector_profile(prof.connector_id))->connector_id);
  reader_.process.signal(SIGCONT);
  out_value.tm.sec = 7;
  EXPECT_TRUE(out.write());
  EXPECT_TRUE(
      testsupport::waitFor([&] { return countLines(reader_.process.out(), "got 7") == 1; }, 10));
  EXPECT_EQ(RTC::RTC_OK, out.disconnect(prof.connector_id));
  reader_.process.stop();
}

// A reader whose ORB takes smaller messages than the writer's samples
// refuses each put for its size: the writer names that cause and the
// reader's limit, not a lost peer.
TEST_F(PortProcessTest, SampleBeyondTheReadersMessageLimitIsNamed) {
  startPeer(writer_, dir_, {"writer", "307200", "10000"});
  if (HasFatalFailure()) return;
  startPeer(reader_, dir_, {"reader", "-o", "corba.args:-ORBgiopMaxMsgSize 1000000"});
  if (HasFatalFailure()) return;
  RTC::ConnectorProfile prof =
      portstest::profile({writer_.port.in(), reader_.port.in()}, portstest::pushEntries("new"));
  ASSERT_EQ(RTC::RTC_OK, writer_.port->connect(prof));
  // The ORB of either side may add a trace of its own; the writer's port
  // says what happened in one line.
  ASSERT_TRUE(
      testsupport::waitFor([&] { return countLines(writer_.process.err(), "OutPort ") > 0; }, 10))
      << writer_.process.err();
  const std::string err = writer_.process.err();
  EXPECT_EQ(1, countLines(err, "OutPort ")) << err;
  EXPECT_NE(std::string::npos,
            err.find("had a sample of 2457616 bytes refused by the reader for its size"))
      << err;
  EXPECT_NE(std::string::npos, err.find("MARSHAL_MessageSizeExceedLimitOnServer")) << err;
  EXPECT_NE(std::string::npos, err.find("at most 1000000 bytes")) << err;
  EXPECT_EQ(std::string::npos, err.find("lost its peer")) << err;
  writer_.process.stop();
  reader_.process.stop();
}

// A port that refuses a connect keeps nothing of it: no connector, no
// receiver, no stored profile, whichever side refused and at which step;
// and a peer cannot ask for a buffer beyond the bounds.
TEST_F(PortProcessTest, RefusedConnectsLeaveNothingBehind) {
  struct Row {
    const char* name;
    const char* order;
    std::vector<std::string> entries;
    int expected;
  };
  const std::vector<Row> rows = {
      {"buffer of 1024 samples", "out,in", {"dataport.buffer.length=1024"}, RTC::RTC_OK},
      {"buffer of 1025 samples", "out,in", {"dataport.buffer.length=1025"}, RTC::BAD_PARAMETER},
      {"in-port buffer of 2000000000 samples",
       "out,in",
       {"dataport.inport.buffer.length=2000000000"},
       RTC::BAD_PARAMETER},
      {"in-port buffer of 2000000000 samples, in-port listed first",
       "in,out",
       {"dataport.inport.buffer.length=2000000000"},
       RTC::BAD_PARAMETER},
      {"buffer wait of 11 s",
       "out,in",
       {"dataport.buffer.write.full_policy=block", "dataport.buffer.write.timeout=11"},
       RTC::BAD_PARAMETER},
      {"pull with an in-port buffer of 2000000000 samples",
       "in,out",
       {"dataport.dataflow_type=pull", "dataport.inport.buffer.length=2000000000"},
       RTC::BAD_PARAMETER},
      {"out-port refuses a longer flush time limit after the in-port published",
       "in,out",
       {"dataport.outport.flush.timeout=5"},
       RTC::BAD_PARAMETER},
      {"out-port finds no push rate after the in-port published",
       "out,in",
       {"dataport.subscription_type=periodic"},
       RTC::RTC_ERROR},
      {"buffer length that is no number",
       "out,in",
       {"dataport.buffer.length=abc"},
       RTC::BAD_PARAMETER},
      {"negative buffer length", "out,in", {"dataport.buffer.length=-1"}, RTC::BAD_PARAMETER},
      {"buffer length 0", "out,in", {"dataport.buffer.length=0"}, RTC::BAD_PARAMETER},
      {"buffer length 1e8", "in,out", {"dataport.buffer.length=1e8"}, RTC::BAD_PARAMETER},
      {"write wait that is no number",
       "out,in",
       {"dataport.buffer.write.full_policy=block", "dataport.buffer.write.timeout=nan"},
       RTC::BAD_PARAMETER},
      {"unknown full policy",
       "out,in",
       {"dataport.buffer.write.full_policy=sideways"},
       RTC::BAD_PARAMETER},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Sent sent = send(*in_, 1, row.order, row.entries);
    EXPECT_EQ(row.expected, sent.connect);
    EXPECT_EQ(row.expected == RTC::RTC_OK ? 1 : 0, sent.wrote);
    EXPECT_EQ(0u, in_->connectorCount());
    EXPECT_EQ(0u, RTC::ConnectorProfileList_var(in_->get_connector_profiles())->length());
    while (in_->isNew()) in_->read();
  }
}

}  // namespace
