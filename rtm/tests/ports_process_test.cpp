// Data ports between processes: every subscription type and both data-flow
// types carry samples from a writer process to a reader process, and a
// reader killed mid-stream leaves the writer running.
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
  }
  void TearDown() override { testsupport::removeTree(dir_); }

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

  std::string dir_;
  Peer writer_;
  Peer reader_;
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
