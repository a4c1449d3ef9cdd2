// Across hosts: the controller and its peers on two hosts of the test's own,
// two network namespaces joined by a veth pair with one address each, and
// each process of a host in a UTS namespace with that host's own name (so
// that no ORB takes the other host's objects for local ones and reaches
// them through the Unix socket the two hosts' file systems share). Host A
// runs the naming service, a sample source and the command line; host B runs
// the controller. Every process is told its own address (corba.endpoints)
// and the naming service's (corba.nameservers), so that what it publishes in
// its references reaches the other host. The source's samples cross to the
// controller's in-ports through connections made by `rtc connect`, and the
// controller's q_ref_out crosses back to `rtc record`; both components run
// on SynchExtTriggerEC and are ticked in turn, so that the recorded rows are
// exactly the controller's outputs for the source's samples, cycle by cycle.
// Then the link is cut, and host A's calls to the controller fail.
//
// Creating namespaces needs privileges; where it fails, the program says why
// and exits with kSkipStatus, which CTest reports as a skipped test.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/process.h"
#include "testsupport/run.h"

namespace {

constexpr int kSkipStatus = 77;
constexpr int kNamingPort = 2809;  // the namespace is ours: the default port is free
constexpr int kCycles = 5;         // all within the controller's start-up hold
constexpr int kJoints = 23;

std::string g_skipReason;

using Row = std::vector<double>;

using Result = testsupport::RunResult;

// Runs argv to its end, its output in files under dir named after `tag`.
Result runToEnd(const std::vector<std::string>& argv, const std::string& dir,
                const std::string& tag, double timeout_s = 20) {
  const std::string base = dir + "/" + tag;
  Result r = testsupport::runToEnd(argv, timeout_s, {dir, {}, base + ".out", base + ".err", ""});
  if (r.timedOut) {
    ADD_FAILURE() << argv[0] << " (" << tag << ") did not end within " << timeout_s << " s";
  }
  return r;
}

// What a failed command said, or its exit status when it said nothing.
std::string why(const Result& r) {
  std::string text = r.err;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "exit status " + std::to_string(r.status) : text;
}

// Two network namespaces tabri-<pid>-a and -b joined by a veth pair, with
// addresses 10.213.<x>.1 and .2/30 and loopback up in each; a program run on
// a host also gets a UTS namespace whose host name is that host's
// namespace name. The addresses exist only inside these namespaces. The
// destructor deletes both namespaces, and the veth pair goes with them.
class HostPair {
 public:
  explicit HostPair(const std::string& dir) : dir_(dir) {
    const std::string stem = "tabri-" + std::to_string(::getpid());
    const std::string net = "10.213." + std::to_string(::getpid() % 250 + 1) + ".";
    a_ = {stem + "-a", net + "1", "veth-a"};
    b_ = {stem + "-b", net + "2", "veth-b"};
    for (const Host* h : {&a_, &b_}) {
      Result r = ip({"netns", "add", h->netns});
      if (r.status != 0) {
        failure_ = "cannot create network namespaces (" + why(r) + ")";
        return;
      }
      made_.push_back(h->netns);
    }
    const std::vector<std::vector<std::string>> steps = {
        {"-n", a_.netns, "link", "add", a_.link, "type", "veth", "peer", "name", b_.link, "netns",
         b_.netns},
        {"-n", a_.netns, "addr", "add", a_.address + "/30", "dev", a_.link},
        {"-n", b_.netns, "addr", "add", b_.address + "/30", "dev", b_.link},
        {"-n", a_.netns, "link", "set", "lo", "up"},
        {"-n", b_.netns, "link", "set", "lo", "up"},
        {"-n", a_.netns, "link", "set", a_.link, "up"},
        {"-n", b_.netns, "link", "set", b_.link, "up"}};
    for (const std::vector<std::string>& step : steps) {
      Result r = ip(step);
      if (r.status != 0) {
        failure_ = "cannot join the namespaces by a veth pair (" + why(r) + ")";
        return;
      }
    }
  }

  ~HostPair() {
    for (const std::string& netns : made_) {
      Result r = ip({"netns", "del", netns});
      if (r.status != 0) ADD_FAILURE() << "ip netns del " << netns << ": " << r.err;
    }
  }

  HostPair(const HostPair&) = delete;
  HostPair& operator=(const HostPair&) = delete;

  // Empty when both hosts are up; else what failed.
  const std::string& failure() const { return failure_; }
  const std::string& addressA() const { return a_.address; }
  const std::string& addressB() const { return b_.address; }
  const std::string& nameA() const { return a_.netns; }
  const std::string& nameB() const { return b_.netns; }
  // Takes host B's end of the link down: nothing crosses any more.
  bool cut() { return ip({"-n", b_.netns, "link", "set", b_.link, "down"}).status == 0; }
  std::vector<std::string> onA(const std::vector<std::string>& argv) const { return on(a_, argv); }
  std::vector<std::string> onB(const std::vector<std::string>& argv) const { return on(b_, argv); }

 private:
  struct Host {
    std::string netns, address, link;
  };

  static std::vector<std::string> on(const Host& h, const std::vector<std::string>& argv) {
    std::vector<std::string> full = {
        IP_PATH,   "netns",      "exec",
        h.netns,   UNSHARE_PATH, "--uts",
        "/bin/sh", "-c",         "echo \"$0\" > /proc/sys/kernel/hostname && exec \"$@\"",
        h.netns};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
  }

  Result ip(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {IP_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return runToEnd(argv, dir_, "ip" + std::to_string(++runs_), 10);
  }

  std::string dir_;
  Host a_, b_;
  std::vector<std::string> made_;
  std::string failure_;
  int runs_ = 0;
};

std::string formatRow(const Row& row) {
  std::string text;
  char number[32];
  for (std::size_t i = 0; i < row.size(); ++i) {
    std::snprintf(number, sizeof number, "%.17g", row[i]);
    text += (i == 0 ? "" : ",") + std::string(number);
  }
  return text;
}

Row parseRow(const std::string& text) {
  Row row;
  std::istringstream items(text);
  for (std::string item; std::getline(items, item, ',');) row.push_back(std::stod(item));
  return row;
}

std::vector<double> proportionalGains() {
  std::ifstream in(PDGAIN_PATH);
  std::vector<double> gains(kJoints);
  double derivative = 0;
  for (double& p : gains) in >> p >> derivative;
  return gains;
}

// Cycle k's current angles (joint layout, radians) and reference (operator
// layout, degrees, with a base that moves and turns a little every cycle).
Row current(int k) {
  Row c(kJoints);
  for (int j = 0; j < kJoints; ++j) c[j] = 0.02 * j + 0.01 * k;
  return c;
}

Row reference(int k) {
  Row r(kJoints, 30.0);
  r[0] = 0.01 * (k - 1);
  r[1] = -0.02 * (k - 1);
  r[2] = 0.1 * (k - 1);
  r[3] = 0;
  r[4] = 10.0 * k;
  r[20] = -20.0 * k;
  r[21] = 0;
  r[22] = 0;
  return r;
}

double radians(double degrees) { return degrees / 180 * 3.1415; }

// What the controller publishes on q_ref_out in cycle k of the process's
// first 50: both arms held at cycle 1's current angles, joints 0, 1 and 22
// following the reference, 9 and 17 at 0, and the drive joints the change
// of the base pose since cycle k - 1 (the base starts at 0) times their
// gains.
Row expectedOutput(int k, const std::vector<double>& pgain) {
  const Row r = reference(k);
  const Row before = k == 1 ? Row(kJoints, 0.0) : reference(k - 1);
  const Row held = current(1);
  Row q(kJoints, 0.0);
  const double pair = radians(r[4]);
  q[0] = -pair / 3;
  q[1] = pair * 4 / 3;
  for (int j = 2; j <= 8; ++j) q[j] = held[j];
  for (int j = 10; j <= 16; ++j) q[j] = held[j];
  q[22] = radians(r[20]);
  const double dx = r[0] - before[0];
  const double dy = r[1] - before[1];
  const double turn = 0.2495 * (r[2] - before[2]);
  q[18] = (turn + dy) / -0.1 * pgain[18];
  q[19] = (turn + dx) / -0.1 * pgain[19];
  q[20] = (turn - dy) / -0.1 * pgain[20];
  q[21] = (turn - dx) / -0.1 * pgain[21];
  return q;
}

class AcrossHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::tempDir("across_hosts");
    hosts_ = std::make_unique<HostPair>(dir_);
    if (!hosts_->failure().empty()) {
      g_skipReason = hosts_->failure();
      GTEST_SKIP() << "skipped: " << g_skipReason;
    }
    naming_ = hosts_->addressA() + ":" + std::to_string(kNamingPort);
    contextA_ = "/" + naming_ + "/" + hosts_->nameA() + ".host_cxt/";
    contextB_ = "/" + naming_ + "/" + hosts_->nameB() + ".host_cxt/";
  }

  void TearDown() override {
    for (testsupport::Process* p : {&record_, &source_, &controller_, &names_}) p->stop();
    hosts_.reset();
    testsupport::removeTree(dir_);
  }

  // Manager options of a component on the host with this address.
  std::vector<std::string> managerOptions(const std::string& address) const {
    return {"-o", "corba.nameservers:" + naming_,
            "-o", "corba.endpoints:" + address + ":",
            "-o", "exec_cxt.periodic.type:SynchExtTriggerEC"};
  }

  std::vector<std::string> rtcArgv(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {RTC_PATH, "--endpoint",
                                     "giop:tcp:" + hosts_->addressA() + ":"};
    argv.insert(argv.end(), args.begin(), args.end());
    return hosts_->onA(argv);
  }

  // rtc on host A, to its end.
  Result rtc(const std::vector<std::string>& args) {
    return runToEnd(rtcArgv(args), dir_, "rtc" + std::to_string(++runs_));
  }

  testsupport::Process startOn(const std::vector<std::string>& argv, const std::string& tag,
                               const std::string& cwd) {
    return testsupport::Process(
        argv, {cwd, {}, dir_ + "/" + tag + ".out", dir_ + "/" + tag + ".err", ""});
  }

  std::string log(const std::string& tag) const {
    return testsupport::readFile(dir_ + "/" + tag + ".err");
  }

  bool answers(const std::string& path) { return rtc({"state", path}).status == 0; }

  std::string dir_;
  std::unique_ptr<HostPair> hosts_;
  std::string naming_;
  std::string contextA_, contextB_;  // where each host's components are bound
  testsupport::Process names_, controller_, source_, record_;
  int runs_ = 0;
};

TEST_F(AcrossHosts, SamplesFlowBetweenTwoNamespaces) {
  const std::string namesDir = dir_ + "/names";
  const std::string controllerDir = dir_ + "/controller";
  const std::string sourceDir = dir_ + "/source";
  for (const std::string& d : {namesDir, controllerDir, sourceDir}) {
    std::filesystem::create_directory(d);
  }
  testsupport::writeFile(controllerDir + "/PDgain.dat", testsupport::readFile(PDGAIN_PATH));
  std::string currentTable, referenceTable;
  for (int k = 1; k <= kCycles; ++k) {
    currentTable += formatRow(current(k)) + "\n";
    referenceTable += formatRow(reference(k)) + "\n";
  }
  testsupport::writeFile(sourceDir + "/current.csv", currentTable);
  testsupport::writeFile(sourceDir + "/reference.csv", referenceTable);

  const std::string port = std::to_string(kNamingPort);
  names_ = startOn(
      hosts_->onA({OMNINAMES_PATH, "-start", port, "-datadir", namesDir, "-logdir", namesDir,
                   "-ORBendPoint", "giop:tcp:" + hosts_->addressA() + ":" + port}),
      "omninames", namesDir);
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        return rtc({"ls", "/" + naming_ + "/"}).status == 0;
      },
      10, 0.1))
      << "the naming service did not come up on host A: " << log("omninames");

  std::vector<std::string> controllerArgv = {CONTROLLER_PATH};
  for (const std::string& o : managerOptions(hosts_->addressB())) controllerArgv.push_back(o);
  controller_ = startOn(hosts_->onB(controllerArgv), "controller", controllerDir);
  std::vector<std::string> sourceArgv = {SAMPLE_SOURCE_PATH, "current.csv", "reference.csv"};
  for (const std::string& o : managerOptions(hosts_->addressA())) sourceArgv.push_back(o);
  source_ = startOn(hosts_->onA(sourceArgv), "source", sourceDir);

  const std::string controller = contextB_ + "Tabrimon_controller0.rtc";
  const std::string source = contextA_ + "SampleSource0.rtc";
  ASSERT_TRUE(testsupport::waitFor([&] { return answers(controller); }, 15, 0.1))
      << "the controller on host B did not come up: " << log("controller");
  ASSERT_TRUE(testsupport::waitFor([&] { return answers(source); }, 15, 0.1))
      << "the source on host A did not come up: " << log("source");

  record_ = startOn(rtcArgv({"record", controller + ":q_ref_out", "-n", std::to_string(kCycles),
                             "-o", dir_ + "/q_ref_out.csv", "--timeout", "20"}),
                    "record", dir_);
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        return rtc({"cat", controller}).out.find("Connector rtc_record") != std::string::npos;
      },
      10, 0.1))
      << "rtc record did not connect to q_ref_out: " << log("record");

  for (const auto& link :
       {std::make_pair(":out0", ":q_cur_in"), std::make_pair(":out1", ":q_arm_ref_in")}) {
    Result r = rtc({"connect", source + link.first, controller + link.second});
    ASSERT_EQ(r.status, 0) << link.first << " to " << link.second << ": " << r.err;
  }
  // An activation takes effect at the next tick, which runs onActivated only.
  for (const std::string& component : {source, controller}) {
    ASSERT_EQ(rtc({"activate", component}).status, 0) << component;
    ASSERT_EQ(rtc({"tick", component}).status, 0) << component;
    ASSERT_EQ(rtc({"state", component}).out, "Active\n") << component << ": " << log("controller");
  }
  for (int k = 1; k <= kCycles; ++k) {
    ASSERT_EQ(rtc({"tick", source}).status, 0) << "cycle " << k;
    ASSERT_EQ(rtc({"tick", controller}).status, 0) << "cycle " << k;
  }

  const int status = record_.wait(10);
  ASSERT_NE(status, -1) << "rtc record did not end after " << kCycles << " samples";
  ASSERT_EQ(testsupport::exitCode(status), 0) << log("record");
  std::istringstream rows(testsupport::readFile(dir_ + "/q_ref_out.csv"));
  const std::vector<double> pgain = proportionalGains();
  int k = 0;
  for (std::string text; std::getline(rows, text);) {
    ++k;
    SCOPED_TRACE("cycle " + std::to_string(k) + ": " + text);
    ASSERT_LE(k, kCycles);
    const Row got = parseRow(text);
    const Row want = expectedOutput(k, pgain);
    ASSERT_EQ(got.size(), want.size());
    for (int j = 0; j < kJoints; ++j) EXPECT_DOUBLE_EQ(got[j], want[j]) << "joint " << j;
  }
  EXPECT_EQ(k, kCycles);

  // The calls went over the link: without it, host A cannot reach the
  // controller, while its own source still answers.
  ASSERT_TRUE(hosts_->cut());
  const Result cut = rtc({"state", controller});
  EXPECT_NE(cut.status, 0) << "host A still reached the controller: " << cut.out;
  EXPECT_EQ(rtc({"state", source}).out, "Active\n");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (status == 0 && !g_skipReason.empty()) {
    std::printf("skipped: %s\n", g_skipReason.c_str());
    return kSkipStatus;
  }
  return status;
}
