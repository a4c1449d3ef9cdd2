// The closed loop in lock-step: the real controller program, stepped by
// plant-sim one tick per simulation step, over a private naming service,
// the loop brought up from scenarios/loop-lockstep.yaml by the system
// engine as the demo does; or both as modules in one module host, from
// scenarios/loop-lockstep-one-process.yaml. Each test runs one shipped
// scenario end to end, on the kinematic plant or on the physics plant, and
// judges the controller's five data logs, plant-sim's summary and its trace.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>
#include <peer/system.h>

#include "testsupport/naming.h"
#include "testsupport/process.h"

namespace {

using Table = std::vector<std::vector<double>>;

Table readLog(const std::string& path) {
  Table rows;
  std::istringstream in(testsupport::readFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    std::vector<double> row;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) row.push_back(std::strtod(field.c_str(), nullptr));
    rows.push_back(row);
  }
  return rows;
}

double rad(double deg) { return deg / 180 * 3.1415; }

// Reference of joint j (2-8, 10-16) in radians, from a log_input.dat row.
double armReference(const std::vector<double>& input, int j) {
  return rad(input.at(j <= 8 ? j + 4 : j + 3));
}

// The ORB through which the tests bring their loops up and down.
CORBA::ORB_ptr orb() {
  static CORBA::ORB_var orb = [] {
    int argc = 1;
    char name[] = "closed_loop_test";
    char* argv[] = {name, nullptr};
    return CORBA::ORB_init(argc, argv);
  }();
  return orb.in();
}

using Settings = std::vector<std::pair<std::string, std::string>>;

// A setting given on plant-sim's command line ("--start 0.1 0 ..." as
// {"start", "0.1,0,..."}).
Settings setting(const std::string& name, const std::vector<std::string>& values) {
  std::string joined;
  for (const std::string& v : values) joined += (joined.empty() ? "" : ",") + v;
  return {{name, joined}};
}

void expectUp(const peer::Result& r) {
  std::string failures;
  for (const std::string& f : r.failures()) failures += f + "\n";
  ASSERT_TRUE(r.ok()) << failures;
}

class ClosedLoop : public ::testing::Test {
 protected:
  ClosedLoop() : dir_(testsupport::tempDir("closedloop")) {}
  ~ClosedLoop() override { testsupport::removeTree(dir_); }

  // Runs the scenario to its end on the plant given ("kinematic" or
  // "physics") in `dir`; fills the logs, the summary and the trace.
  void run(const std::string& scenario, const std::string& plant, const Settings& extra = {}) {
    run(dir_, scenario, plant, extra);
  }
  void run(const std::string& dir, const std::string& scenario, const std::string& plant,
           const Settings& extra, bool one_process = false) {
    testsupport::writeFile(dir + "/PDgain.dat",
                           testsupport::readFile(SIM_SOURCE_DIR "/config/PDgain.dat"));
    Settings settings = {{"config", SIM_SOURCE_DIR "/config/plant-sim.conf"},
                         {"mode", "lockstep"},
                         {"scenario", SIM_SOURCE_DIR "/scenarios/" + scenario + ".csv"},
                         {"play", "true"},
                         {"activate", "true"},
                         {"pdgain", dir + "/PDgain.dat"},
                         {"summary", dir + "/plant-summary.txt"},
                         {"trace", dir + "/plant-trace.csv"},
                         {"wait", "20"},
                         {"plant", plant},
                         {"model", SIM_SOURCE_DIR "/models/Tabrimon.urdf"}};
    settings.insert(settings.end(), extra.begin(), extra.end());
    if (one_process) {
      ASSERT_NO_FATAL_FAILURE(runInOneProcess(dir, settings));
    } else {
      ASSERT_NO_FATAL_FAILURE(runInTwoProcesses(dir, settings));
    }

    summary_.clear();
    std::istringstream in(testsupport::readFile(dir + "/plant-summary.txt"));
    std::string line;
    while (std::getline(in, line)) {
      const auto colon = line.find(": ");
      if (colon != std::string::npos) summary_[line.substr(0, colon)] = line.substr(colon + 2);
    }
    input_ = readLog(dir + "/log_input.dat");
    q_ref_ = readLog(dir + "/log_q_ref.dat");
    output_ = readLog(dir + "/log_output.dat");
    q_cur_ = readLog(dir + "/log_q_cur.dat");
    q_ref_out_ = readLog(dir + "/log_q_ref_out.dat");
    trace_ = readLog(dir + "/plant-trace.csv");
  }

  // The controller program and plant-sim, the loop brought up between them.
  void runInTwoProcesses(const std::string& dir, const Settings& settings) {
    testsupport::Process controller(
        {SIM_CONTROLLER, "-o", "corba.nameservers:" + ns_.hostPort(), "-o",
         "corba.endpoints:127.0.0.1:", "-o", "exec_cxt.periodic.type:SynchExtTriggerEC", "-o",
         "logger.enable:NO", "-o", "manager.shutdown_auto:NO"},
        {dir, {}, dir + "/controller.out", dir + "/controller.err", ""});
    std::vector<std::string> argv = {SIM_PLANT, "--naming", ns_.hostPort()};
    for (const auto& kv : settings) argv.push_back("--" + kv.first + "=" + kv.second);
    testsupport::Process sim(argv, {dir, {}, "", "", ""});
    peer::Options options;
    options.wait = 20;
    const peer::SystemFile loop =
        peer::readSystemFile(SIM_SOURCE_DIR "/scenarios/loop-lockstep.yaml", ns_.hostPort());
    ASSERT_NO_FATAL_FAILURE(expectUp(peer::up(orb(), loop, options)));
    const int status = sim.wait(90);
    ASSERT_EQ(testsupport::exitCode(status), 0) << "plant-sim:\n"
                                                << sim.err() << "\ncontroller:\n"
                                                << controller.err();
    controller.stop();
  }

  // Both as modules in one module host, started by the system file in `dir`.
  void runInOneProcess(const std::string& dir, const Settings& settings) {
    peer::SystemFile loop = peer::readSystemFile(
        SIM_SOURCE_DIR "/scenarios/loop-lockstep-one-process.yaml", ns_.hostPort());
    loop.folder = dir;
    for (peer::SystemComponent& c : loop.components) {
      if (c.name == "plant") c.sets = {{"default", settings}};
    }
    ASSERT_NO_FATAL_FAILURE(expectUp(peer::up(orb(), loop)));
    const bool ended = testsupport::waitFor(
        [&] { return access((dir + "/plant-summary.txt").c_str(), F_OK) == 0; }, 90, 0.02);
    const peer::Result down = peer::down(orb(), loop);
    ASSERT_TRUE(ended) << testsupport::readFile(dir + "/loop.err");
    EXPECT_TRUE(down.ok());
  }

  long value(const std::string& key) { return std::stol(summary_.at(key)); }

  // Every log holds one line of 23 numbers per cycle the controller
  // completed, and plant-sim received one answer per completed cycle.
  void expectOneLinePerCompletedCycle() {
    const std::size_t lines = q_ref_.size();
    for (const Table* t : {&input_, &output_, &q_cur_, &q_ref_out_}) EXPECT_EQ(t->size(), lines);
    for (const Table* t : {&input_, &q_ref_, &output_, &q_cur_, &q_ref_out_}) {
      for (const auto& row : *t) ASSERT_EQ(row.size(), 23u);
    }
    EXPECT_EQ(value("controller.answers"), static_cast<long>(lines));
    EXPECT_EQ(value("controller.ticks"), static_cast<long>(lines) + value("controller.skipped"));
  }

  testsupport::NamingService ns_;
  std::string dir_;
  std::map<std::string, std::string> summary_;
  Table input_, q_ref_, output_, q_cur_, q_ref_out_;
  Table trace_;  // step, t, answered, base x, y, heading, tick us (comment lines empty)
};

const int kArmJoints[] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16};

TEST_F(ClosedLoop, WaveIsHeldFor50CyclesThenFollowedAndConverges) {
  // The arms start 0.1 rad away from the wave's rest pose, so the hold shows.
  std::vector<std::string> start;
  for (int j = 0; j < 23; ++j) start.push_back((j >= 2 && j <= 16 && j != 9) ? "0.1" : "0");
  ASSERT_NO_FATAL_FAILURE(run("wave", "kinematic", setting("start", start)));
  expectOneLinePerCompletedCycle();
  EXPECT_EQ(value("controller.skipped"), 0);
  ASSERT_GT(q_ref_.size(), 6000u);

  for (std::size_t i = 0; i < q_ref_.size(); ++i) {
    for (int j : kArmJoints) {
      SCOPED_TRACE("cycle " + std::to_string(i + 1) + ", joint " + std::to_string(j));
      if (i < 50) {
        ASSERT_EQ(q_ref_[i][j], 0.1) << "held at the first current angle";
      } else {
        // The wave stays within the step limit: the targets are the reference.
        ASSERT_NEAR(q_ref_[i][j], armReference(input_[i], j), 0.002);
      }
      if (i >= 5000) {  // 0.5 s after the wave has come to rest
        ASSERT_NEAR(q_cur_[i][j], armReference(input_[i], j), 0.01);
      }
    }
  }
}

TEST_F(ClosedLoop, JumpKeepsTheFirstArmTargetsWhileItIsOverTheStepLimit) {
  for (const char* plant : {"kinematic", "physics"}) {
    SCOPED_TRACE(plant);
    ASSERT_NO_FATAL_FAILURE(run("jump", plant));
    expectOneLinePerCompletedCycle();
    EXPECT_EQ(value("controller.skipped"), 0);

    // The logs carry three digits: a reference within kRounding of the
    // limit may lie on either side of it.
    const double kRounding = 0.002;
    std::size_t limited = 0;
    for (std::size_t i = 50; i < q_ref_.size(); ++i) {
      bool over = false;
      for (int j = 2; j <= 8; ++j) {
        over = over || std::abs(armReference(input_[i], j) - q_cur_[i][j]) > 0.3 + kRounding;
      }
      if (!over) continue;
      ++limited;
      SCOPED_TRACE("cycle " + std::to_string(i + 1));
      for (int j = 2; j <= 8; ++j) ASSERT_EQ(q_ref_[i][j], q_ref_[i - 1][j]) << "joint " << j;
      // The second arm has no step limit: it takes its own jump.
      ASSERT_NEAR(q_ref_[i][12], armReference(input_[i], 12), 0.002);
    }
    // From 1 s until the first arm's reference comes back within 0.3 rad
    // (about 2.93 s).
    EXPECT_GT(limited, 1800u);
    EXPECT_LT(limited, 2000u);
    const auto& last = q_cur_.back();
    EXPECT_NEAR(last[3], rad(14), 0.01);  // the small jump was taken
    EXPECT_NEAR(last[4], 0.0, 0.01);
  }
}

TEST_F(ClosedLoop, BaseTurnAndDriveEndWhereTheOperatorAsked) {
  // plant-sim given the controller's whole path, naming service included.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::string controller =
      "/" + ns_.hostPort() + "/" + host + ".host_cxt/Tabrimon_controller0.rtc";
  ASSERT_NO_FATAL_FAILURE(run("base", "kinematic", {{"controller", controller}}));
  expectOneLinePerCompletedCycle();
  // plant-sim integrates the pose from the controller's drive outputs alone.
  const auto& last = input_.back();
  EXPECT_NEAR(std::stod(summary_.at("base.x")), last[0], 1e-3);
  EXPECT_NEAR(std::stod(summary_.at("base.y")), last[1], 1e-3);
  EXPECT_NEAR(std::stod(summary_.at("base.th")), last[2], 1e-3);
  EXPECT_NEAR(last[1], 1.0, 1e-9);
  EXPECT_NEAR(last[2], 1.57, 1e-9);
}

TEST_F(ClosedLoop, OutOfRangeSkipsCyclesAndFallsBackToTheCurrentAngles) {
  ASSERT_NO_FATAL_FAILURE(run("out-of-range", "kinematic"));
  expectOneLinePerCompletedCycle();
  // The force holds joint 6 at 3.3 rad for 200 steps, and it takes a while
  // to come back within 3.14 rad.
  const long skipped = value("controller.skipped");
  EXPECT_GT(skipped, 200);
  EXPECT_LT(skipped, 600);

  // Joint 11's target beyond 3.14 rad: every output is the current angle.
  std::size_t fallbacks = 0;
  for (std::size_t i = 0; i < q_ref_.size(); ++i) {
    SCOPED_TRACE("cycle " + std::to_string(i + 1));
    if (q_ref_[i][11] > 3.145) {
      ASSERT_EQ(q_ref_out_[i], q_cur_[i]);
    }
    if (q_ref_out_[i] == q_cur_[i] && q_ref_out_[i][11] != q_ref_[i][11]) ++fallbacks;
  }
  EXPECT_GT(fallbacks, 500u);

  // The demo's summary counts the same from the logs.
  testsupport::Process summary({SIM_SOURCE_DIR "/scripts/log-summary.sh", dir_});
  ASSERT_EQ(testsupport::exitCode(summary.wait(30)), 0) << summary.err();
  const std::string text = summary.out();
  EXPECT_NE(text.find("cycles run:                              " + std::to_string(q_ref_.size())),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("cycles skipped by the in-range test:     " + std::to_string(skipped)),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("held cycles (start-up hold):             50"), std::string::npos) << text;
  EXPECT_NE(text.find("output-range fallbacks:                  " + std::to_string(fallbacks)),
            std::string::npos)
      << text;
}

// The physics plant (the robot on MuJoCo): the wave tracked through real
// dynamics, under gravity, from its rest pose.
TEST_F(ClosedLoop, PhysicsTracksTheWave) {
  ASSERT_NO_FATAL_FAILURE(run("wave", "physics"));
  expectOneLinePerCompletedCycle();
  EXPECT_EQ(value("controller.skipped"), 0);
  EXPECT_EQ(value("physics.warnings"), 0);  // MuJoCo found the run sound
  ASSERT_GT(q_ref_.size(), 6000u);
  double worst = 0.0;
  for (std::size_t i = 50; i < q_ref_.size(); ++i) {
    for (int j : kArmJoints) {
      SCOPED_TRACE("cycle " + std::to_string(i + 1) + ", joint " + std::to_string(j));
      const double error = std::abs(q_cur_[i][j] - armReference(input_[i], j));
      worst = std::max(worst, error);
      ASSERT_LT(error, 0.05) << "after the hold";
      if (i >= 5000) {
        ASSERT_LT(error, 0.01) << "0.5 s after the wave has come to rest";
      }
    }
  }
  RecordProperty("worst_tracking_error_rad", std::to_string(worst));
}

// The base scenario on the physics plant: a turn by 90 deg, then a straight
// drive of 1 m, the base moved by its wheels' friction on the floor.
TEST_F(ClosedLoop, PhysicsBaseTurnsAndDrivesAsCommanded) {
  ASSERT_NO_FATAL_FAILURE(run("base", "physics"));
  expectOneLinePerCompletedCycle();
  // The trace at the end of the turn (2.5 s) and at the end of the run.
  const std::vector<double>* turned = nullptr;
  for (const auto& row : trace_) {
    if (row.size() >= 6 && row[1] <= 2.5) turned = &row;
  }
  ASSERT_NE(turned, nullptr);
  const std::vector<double>& end = trace_.back();
  const double turn = end[5];
  const double drive = std::hypot(end[3] - (*turned)[3], end[4] - (*turned)[4]);
  const auto& last = input_.back();  // the operator's pose, x y heading
  RecordProperty("turn_rad", std::to_string(turn));
  RecordProperty("drive_m", std::to_string(drive));
  EXPECT_NEAR(last[2], 1.57, 1e-9);
  EXPECT_NEAR(turn, last[2], 0.05 * last[2]);
  EXPECT_NEAR(drive, 1.0, 0.05);
  EXPECT_NEAR(std::stod(summary_.at("base.th")), end[5], 1e-4);
}

// The trace without its last column (the tick's round trip, a wall time).
std::string withoutTiming(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out += line.substr(0, line.rfind(',')) + "\n";
  return out;
}

// The summary without its timing lines (wall times and the figures made of
// them).
std::string withoutTimingLines(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = line.substr(0, line.find(": "));
    const bool timing = key.find("_us") != std::string::npos || key == "real_time_factor";
    if (!timing) out += line + "\n";
  }
  return out;
}

void expectSameRun(const std::string& a, const std::string& b) {
  for (const char* log :
       {"log_input.dat", "log_q_ref.dat", "log_output.dat", "log_q_cur.dat", "log_q_ref_out.dat"}) {
    SCOPED_TRACE(log);
    const std::string first = testsupport::readFile(a + "/" + log);
    EXPECT_GT(first.size(), 1000u);
    EXPECT_TRUE(first == testsupport::readFile(b + "/" + log));
  }
  EXPECT_TRUE(withoutTiming(testsupport::readFile(a + "/plant-trace.csv")) ==
              withoutTiming(testsupport::readFile(b + "/plant-trace.csv")));
}

// Two lock-step runs of the physics plant give the same logs, bit for bit.
TEST_F(ClosedLoop, PhysicsLockStepIsDeterministic) {
  const std::string second = testsupport::tempDir("closedloop");
  ASSERT_NO_FATAL_FAILURE(run(dir_, "jump", "physics", {{"steps", "2500"}}));
  ASSERT_NO_FATAL_FAILURE(run(second, "jump", "physics", {{"steps", "2500"}}));
  expectSameRun(dir_, second);
  testsupport::removeTree(second);
}

// The same lock-step run with both components in one process and in two:
// the same connections and cycles, so the same logs, trace and summary but
// for its timing lines.
TEST_F(ClosedLoop, OneProcessRunsTheLoopAsTwoDo) {
  const std::string one = testsupport::tempDir("closedloop");
  ASSERT_NO_FATAL_FAILURE(run(dir_, "jump", "physics", {{"steps", "2500"}}));
  ASSERT_NO_FATAL_FAILURE(run(one, "jump", "physics", {{"steps", "2500"}}, true));
  expectSameRun(dir_, one);
  const std::string summary =
      withoutTimingLines(testsupport::readFile(dir_ + "/plant-summary.txt"));
  EXPECT_GT(summary.size(), 100u);
  EXPECT_EQ(summary, withoutTimingLines(testsupport::readFile(one + "/plant-summary.txt")));
  testsupport::removeTree(one);
}

}  // namespace
