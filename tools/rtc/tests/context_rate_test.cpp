// Execution-context rates as users and peers set them on components of
// rtcd: in rtcd's options or configuration file, in a create argument, and
// by set_rate over CORBA. Rates run from 0.01 Hz to 10 kHz: outside, set_rate
// answers BAD_PARAMETER, and a file or an argument gets one line on rtcd's
// standard error while the context runs at 1000 Hz. A request reaches a
// context with a long period at once, and rtc stats gives the figures from
// the activation on.
#include <algorithm>
#include <cstdlib>
#include <string>

#include <omniORB4/CORBA.h>

#include <peer/component.h>
#include <peer/rtpath.h>

#include "rtcd_support.h"

namespace rtctool {
namespace {

struct RateRow {
  const char* text;
  double rate;  // the rate the context then runs at
  bool refused;
};

const RateRow kRates[] = {
    {"1e10", 1000.0, true}, {"1e9", 1000.0, true}, {"0.001", 1000.0, true},
    {"abc", 1000.0, true},  {"nan", 1000.0, true}, {"250", 250.0, false},
};

CORBA::ORB_ptr orb() {
  static CORBA::ORB_var the_orb = [] {
    int argc = 1;
    char name[] = "context_rate_test";
    char* argv[] = {name, nullptr};
    return CORBA::ORB_init(argc, argv);
  }();
  return the_orb.in();
}

long lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// The value of one "key: value" line of rtc stats; -1 when it is missing.
double figure(const std::string& stats, const std::string& key) {
  std::string::size_type at = stats.find("\n" + key + ": ");
  return at == std::string::npos ? -1.0 : std::atof(stats.c_str() + at + key.size() + 3);
}

class ContextRate : public RtcdFixture {
 protected:
  void startPeriodicRtcd(const std::vector<std::string>& options = {}) {
    std::vector<std::string> all = {"-o", "exec_cxt.periodic.type:PeriodicExecutionContext", "-o",
                                    "manager.modules.preload:TestProbe.so"};
    all.insert(all.end(), options.begin(), options.end());
    startRtcd({PROBE_MODULE}, all);
  }
  std::string rtcdErr() { return testsupport::readFile(dir_ + "/rtcd.err"); }
  // Creates a probe with these query settings; its path.
  std::string create(const std::string& instance, const std::string& settings) {
    RunResult r = run({"mgr", mgr_, "create", "Probe?instance_name=" + instance + settings});
    EXPECT_EQ(r.status, 0) << r.err;
    return context_ + "/" + instance + ".rtc";
  }
  peer::Context contextOf(const std::string& path) {
    return peer::Component(orb(), peer::parsePath(path)).context(0);
  }
  bool stateIs(const std::string& path, const std::string& state) {
    return run({"state", path}).out == state + "\n";
  }
};

TEST_F(ContextRate, ARateInACreateArgumentIsCheckedAndABadOneNamedInOneLine) {
  startPeriodicRtcd();
  int n = 0;
  for (const RateRow& row : kRates) {
    SCOPED_TRACE(row.text);
    std::string before = rtcdErr();
    std::string path =
        create("R" + std::to_string(n++), std::string("&exec_cxt.periodic.rate=") + row.text);
    RunResult stats = run({"stats", path});
    EXPECT_EQ(stats.out.substr(0, stats.out.find('\n') + 1),
              "rate: " + std::to_string(static_cast<int>(row.rate)) + " Hz\n");
    std::string said = rtcdErr().substr(before.size());
    if (row.refused) {
      EXPECT_EQ(lineCount(said), 1) << said;
      EXPECT_TRUE(has(said, std::string("exec_cxt.periodic.rate ") + row.text)) << said;
      EXPECT_TRUE(has(said, "1000 Hz")) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    ASSERT_TRUE(component_.running()) << rtcdErr();
  }
}

TEST_F(ContextRate, ABadRateInRtcdsOptionsOrFileGivesOneLineAndTheDefault) {
  std::string conf_dir = testsupport::tempDir("rate_conf");
  testsupport::writeFile(conf_dir + "/rtc.conf", "exec_cxt.periodic.rate: 1e10\n");
  struct Row {
    const char* source;
    std::vector<std::string> options;
  };
  const Row rows[] = {
      {"option", {"-o", "exec_cxt.periodic.rate:1e10"}},
      {"file", {"-f", conf_dir + "/rtc.conf"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    std::vector<std::string> options = row.options;
    options.insert(options.end(), {"-o", "manager.components.precreate:Probe"});
    startPeriodicRtcd(options);
    std::string path = context_ + "/Probe0.rtc";
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
          return run({"state", path}).status == 0;
        },
        10))
        << rtcdErr();
    EXPECT_TRUE(has(run({"stats", path}).out, "rate: 1000 Hz\n"));
    std::string err = rtcdErr();
    EXPECT_EQ(lineCount(err), 1) << err;
    EXPECT_TRUE(has(err, "Probe0: exec_cxt.periodic.rate 1e10 is not a rate from 0.01 to 10000 Hz"))
        << err;
    EXPECT_TRUE(component_.running());
    component_.stop();
    testsupport::removeTree(dir_);
  }
  dir_.clear();
  testsupport::removeTree(conf_dir);
}

TEST_F(ContextRate, SetRateRefusesRatesOutOfRange) {
  startPeriodicRtcd({"-o", "manager.components.precreate:Probe"});
  std::string path = context_ + "/Probe0.rtc";
  ASSERT_TRUE(testsupport::waitFor([&] { return run({"state", path}).status == 0; }, 10));
  peer::Context ec = contextOf(path);
  for (const RateRow& row : kRates) {
    if (std::string(row.text) == "abc") continue;  // not a number on the wire
    SCOPED_TRACE(row.text);
    double before = ec.ref()->get_rate();
    EXPECT_EQ(ec.ref()->set_rate(std::strtod(row.text, nullptr)),
              row.refused ? RTC::BAD_PARAMETER : RTC::RTC_OK);
    EXPECT_EQ(ec.ref()->get_rate(), row.refused ? before : row.rate);
  }
  EXPECT_TRUE(component_.running());
  EXPECT_EQ(rtcdErr(), "");
}

// With a period of 100 s, an activation, a new rate, a deactivation and a
// stop each take effect without waiting for the next deadline.
TEST_F(ContextRate, RequestsReachAContextWithALongPeriodAtOnce) {
  startPeriodicRtcd();
  std::string path = create("Slow", "&exec_cxt.periodic.rate=0.01");
  peer::Context ec = contextOf(path);
  EXPECT_EQ(run({"activate", path}).status, 0);
  EXPECT_TRUE(testsupport::waitFor([&] { return stateIs(path, "Active"); }, 10));

  EXPECT_EQ(ec.ref()->set_rate(1000.0), RTC::RTC_OK);
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        return figure(run({"stats", path}).out, "stats.cycles") >= 100;
      },
      10));

  EXPECT_EQ(ec.ref()->set_rate(0.01), RTC::RTC_OK);
  EXPECT_EQ(run({"deactivate", path}).status, 0);
  EXPECT_TRUE(testsupport::waitFor([&] { return stateIs(path, "Inactive"); }, 10));

  RunResult del = run({"mgr", mgr_, "delete", "Slow"}, 10);
  EXPECT_EQ(del.status, 0) << del.err;
  EXPECT_TRUE(component_.running());
}

// A context runs passes before its component is activated; the figures
// rtc stats prints start with the first pass after the activation, so they
// describe the component's own cycle (2 ms each here).
TEST_F(ContextRate, StatsCoverThePassesFromTheActivationOn) {
  startPeriodicRtcd();
  std::string path = create("Busy", "&exec_cxt.periodic.rate=100&probe.execute_ms=2");
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        return figure(run({"stats", path}).out, "stats.cycles") >= 30;
      },
      10));
  EXPECT_EQ(run({"activate", path}).status, 0);
  ASSERT_TRUE(testsupport::waitFor([&] { return stateIs(path, "Active"); }, 10));
  double active_at = figure(run({"stats", path}).out, "stats.cycles");
  std::string stats;
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        stats = run({"stats", path}).out;
        return figure(stats, "stats.cycles") >= active_at + 6;
      },
      10));
  EXPECT_GE(figure(stats, "stats.window"), 5);
  EXPECT_LE(figure(stats, "stats.window"), figure(stats, "stats.cycles") - 30)
      << "cycles count from the context's start, the window from the activation";
  for (const char* key : {"stats.exec_time_us.min", "stats.exec_time_us.p50"}) {
    EXPECT_GE(figure(stats, key), 2000.0) << key << " in\n" << stats;
  }
}

}  // namespace
}  // namespace rtctool
