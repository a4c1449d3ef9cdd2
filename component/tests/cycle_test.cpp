// The control cycle, run one tick at a time with real port connections: a
// peer sends the reference and the current angles and takes the outputs.
// The start-up hold is spent once for the whole suite (it happens once per
// process; hold_test.cpp covers it).
#include "harness.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/process.h"

namespace {

using harness::ControllerProbe;
using harness::joints;

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const char* const kLogs[] = {"log_input.dat", "log_q_ref.dat", "log_output.dat", "log_q_cur.dat",
                             "log_q_ref_out.dat"};

double toRadians(double degrees) { return degrees / 180 * 3.1415; }
double toDegrees(double radians) { return radians / 3.1415 * 180; }

// The gains of the suite's PDgain.dat.
double pGain(int joint) {
  const double drive[] = {1.0, 0.5, 0.25, 0.75};
  return joint >= 18 && joint <= 21 ? drive[joint - 18] : 1.0 + 0.01 * joint;
}
double dGain(int joint) { return 0.0001 * (joint + 1); }

// A log line as a standard stream with precision 3 writes it.
std::string streamLine(const std::vector<double>& values) {
  std::ostringstream line;
  line.precision(3);
  for (int i = 0; i < 23; ++i) line << (i == 0 ? "" : ", ") << values[i];
  return line.str();
}

std::vector<double> ramp(int size, double step) {
  std::vector<double> values(size);
  for (int i = 0; i < size; ++i) values[i] = step * (i + 1);
  return values;
}

struct Outputs {
  bool published = false;  // any output port sent a sample
  std::vector<double> q_ref, dq_ref, ddq_ref, q_cur, q_hand, q_camera;
  std::vector<std::size_t> new_lines;  // lines added to each log
};

class Cycle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gain_dir_ = testsupport::tempDir("cyclegains");
    std::ostringstream gains;
    for (int j = 0; j < 23; ++j) gains << pGain(j) << " " << dGain(j) << "\n";
    testsupport::writeFile(gain_dir_ + "/PDgain.dat", gains.str());
    probe_ = harness::createProbe(gain_dir_);
    peer_ = harness::createPeer();
    reference_ = harness::referenceOf(probe_);
    harness::connectAll(reference_, *peer_);
    context_ = new harness::Context(reference_);
    context_->activate();
    peer_->sendReference(joints({}));
    peer_->sendCurrent(joints({}));
    context_->tick(50);
    Outputs ignored;
    drain(ignored);
  }
  static void TearDownTestSuite() {
    delete context_;
    reference_ = RTC::RTObject::_nil();
    harness::destroy(probe_);
    harness::destroy(peer_);
    testsupport::removeTree(gain_dir_);
  }

  void SetUp() override { restart(); }

  // Deactivates and activates again (leaving ERROR first), so that the joint
  // state starts from the current angles; the current angles are zeros.
  void restart() {
    if (context_->state() == RTC::ERROR_STATE) context_->reset();
    if (context_->state() == RTC::ACTIVE_STATE) context_->deactivate();
    peer_->sendCurrent(joints({}));
    ASSERT_EQ(context_->activate(), RTC::RTC_OK);
    ASSERT_EQ(context_->state(), RTC::ACTIVE_STATE);
  }

  // One cycle on these samples.
  Outputs cycle(const std::vector<double>& ref, const std::vector<double>& cur) {
    std::vector<std::size_t> before;
    for (const char* log : kLogs) before.push_back(harness::logLines(log).size());
    peer_->sendReference(ref);
    peer_->sendCurrent(cur);
    context_->tick();
    Outputs out;
    drain(out);
    for (int i = 0; i < 5; ++i)
      out.new_lines.push_back(harness::logLines(kLogs[i]).size() - before[i]);
    return out;
  }

  static void drain(Outputs& out) {
    bool any = false;
    any = peer_->received("q_ref_out", out.q_ref) || any;
    any = peer_->received("dq_ref_out", out.dq_ref) || any;
    any = peer_->received("ddq_ref_out", out.ddq_ref) || any;
    any = peer_->received("q_cur_out", out.q_cur) || any;
    any = peer_->received("q_hand_cur_out", out.q_hand) || any;
    any = peer_->received("q_camera_out", out.q_camera) || any;
    out.published = any;
  }

  static std::string gain_dir_;
  static ControllerProbe* probe_;
  static harness::Peer* peer_;
  static RTC::RTObject_var reference_;
  static harness::Context* context_;
};

std::string Cycle::gain_dir_;
ControllerProbe* Cycle::probe_ = nullptr;
harness::Peer* Cycle::peer_ = nullptr;
RTC::RTObject_var Cycle::reference_;
harness::Context* Cycle::context_ = nullptr;

TEST_F(Cycle, RunsOnlyWhenTheCurrentAnglesOfJoints2To19AreInRange) {
  struct Row {
    int joint;
    double angle;
    bool runs;
  };
  const Row rows[] = {{2, 3.14, true},    {2, -3.14, true},  {19, 3.14, true},  {19, -3.14, true},
                      {2, 3.15, false},   {2, -3.15, false}, {19, 3.15, false}, {10, kNan, false},
                      {10, -kInf, false}, {0, 3.15, true},   {1, -3.15, true},  {20, 3.15, true},
                      {21, 3.15, true},   {22, -3.15, true}};
  for (const Row& row : rows) {
    std::ostringstream name;
    name << "joint " << row.joint << " at " << row.angle;
    SCOPED_TRACE(name.str());
    restart();
    std::vector<double> cur = joints({});
    cur[row.joint] = row.angle;
    const std::vector<double> act_before = probe_->m_q_act;
    const std::vector<double> ref_before = probe_->m_q_ref_prev;
    const Outputs out = cycle(joints({}), cur);
    EXPECT_EQ(out.published, row.runs);
    EXPECT_EQ(out.new_lines, std::vector<std::size_t>(5, row.runs ? 1 : 0));
    if (!row.runs) {
      EXPECT_EQ(probe_->m_q_act, act_before);
      EXPECT_EQ(probe_->m_q_ref_prev, ref_before);
    }
  }
}

// The first cycle puts the first arm at 10 degrees; the second asks for 0
// degrees while one joint's current angle lies at the given distance.
TEST_F(Cycle, FirstArmKeepsItsTargetsWhenOneJointWouldMoveBeyondTheStepLimit) {
  struct Row {
    const char* name;
    int joint;
    double current;
    double reference;  // degrees, for the first joint of the arm
    bool taken;
  };
  const Row rows[] = {{"+0.3 at joint 2", 2, -0.3, 0, true},
                      {"-0.3 at joint 8", 8, 0.3, 0, true},
                      {"+0.31 at joint 2", 2, -0.31, 0, false},
                      {"-0.31 at joint 8", 8, 0.31, 0, false},
                      {"NaN reference", 3, 0.0, kNan, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restart();
    std::vector<double> ref = joints({});
    std::vector<double> cur = joints({});
    for (int j = 2; j <= 8; ++j) {
      ref[j + 4] = 10;
      cur[j] = toRadians(10);
    }
    cycle(ref, cur);

    for (int j = 2; j <= 8; ++j) {
      ref[j + 4] = 0;
      cur[j] = 0;
    }
    ref[6] = row.reference;
    cur[row.joint] = row.current;
    for (int j = 10; j <= 16; ++j) ref[j + 3] = 170;  // the second arm has no limit
    const Outputs out = cycle(ref, cur);
    ASSERT_EQ(out.q_ref.size(), 23u);
    for (int j = 2; j <= 8; ++j) {
      EXPECT_EQ(out.q_ref[j], row.taken ? 0.0 : toRadians(10)) << "joint " << j;
    }
    for (int j = 10; j <= 16; ++j) EXPECT_EQ(out.q_ref[j], toRadians(170)) << "joint " << j;
  }
}

TEST_F(Cycle, DrivesTheBaseJointsByTheChangeOfTheBasePoseScaledByTheirGains) {
  struct Row {
    const char* name;
    double dx, dy, dth;
    double terms[4];  // joints 18 to 21
  };
  const Row rows[] = {{"pose unchanged", 0, 0, 0, {0, 0, 0, 0}},
                      {"heading by 1", 0, 0, 1, {-2.495, -2.495, -2.495, -2.495}},
                      {"x by 0.1", 0.1, 0, 0, {0, -1, 0, 1}},
                      {"y by 0.1", 0, 0.1, 0, {-1, 0, 1, 0}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restart();
    cycle(joints({1.0, 2.0, 0.5}), joints({}));
    const Outputs out = cycle(joints({1.0 + row.dx, 2.0 + row.dy, 0.5 + row.dth}), joints({}));
    ASSERT_EQ(out.q_ref.size(), 23u);
    for (int i = 0; i < 4; ++i) {
      const int j = 18 + i;
      EXPECT_NEAR(probe_->m_dq_ref[j], row.terms[i], 1e-12) << "joint " << j;
      EXPECT_NEAR(out.q_ref[j], row.terms[i] * pGain(j), 1e-12) << "joint " << j;
    }
  }
}

TEST_F(Cycle, ReplacesAllOutputsByTheCurrentAnglesWhenOneIsOutOfRange) {
  struct Row {
    const char* name;
    int entry;  // of the reference, changed in the second cycle
    double value;
    bool replaced;
  };
  const Row rows[] = {{"drive term beyond the bound", 2, 2.0, true},  // heading change 2
                      {"second arm at 181 degrees", 13, 181, true},
                      {"second arm at 179 degrees", 13, 179, false},
                      {"NaN for the joint pair", 4, kNan, true},
                      {"NaN for joint 22", 20, kNan, true}};
  const std::vector<double> cur = ramp(25, 0.01);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restart();
    cycle(joints({}), cur);
    std::vector<double> ref = joints({});
    ref[row.entry] = row.value;
    const Outputs out = cycle(ref, cur);
    ASSERT_EQ(out.q_ref.size(), 23u);
    if (row.replaced) {
      EXPECT_EQ(out.q_ref, std::vector<double>(cur.begin(), cur.begin() + 23));
    } else {
      EXPECT_EQ(out.q_ref[10], toRadians(row.value));
    }
  }
}

TEST_F(Cycle, PublishesTargetsReportsAndZeroedRates) {
  std::vector<double> ref = joints({});
  ref[4] = 30;
  for (int e = 6; e <= 19; ++e) ref[e] = e - 2.5;  // degrees
  ref[20] = 12;
  ref[21] = 99;
  ref[22] = 98;
  std::vector<double> cur = ramp(23, 0.02);
  cur[0] = -toRadians(30) / 3;
  cur[1] = toRadians(30) * 4 / 3;
  cur[9] = 0.42;
  cycle(ref, cur);
  const Outputs out = cycle(ref, cur);  // the base pose unchanged

  std::vector<double> q_ref(23, 0.0);
  q_ref[0] = -toRadians(30) / 3;
  q_ref[1] = toRadians(30) * 4 / 3;
  for (int j = 2; j <= 8; ++j) q_ref[j] = toRadians(ref[j + 4]);
  for (int j = 10; j <= 16; ++j) q_ref[j] = toRadians(ref[j + 3]);
  q_ref[22] = toRadians(12);
  EXPECT_EQ(out.q_ref, q_ref);  // 9, 17 and the unmoved drive joints at 0

  ASSERT_EQ(out.q_cur.size(), 23u);
  for (int e : {0, 1, 2, 3, 5, 21, 22}) EXPECT_EQ(out.q_cur[e], 0.0) << "entry " << e;
  EXPECT_NEAR(out.q_cur[4], 30.0, 1e-9);
  for (int j = 2; j <= 8; ++j) EXPECT_EQ(out.q_cur[j + 4], toDegrees(cur[j])) << "joint " << j;
  for (int j = 10; j <= 16; ++j) EXPECT_EQ(out.q_cur[j + 3], toDegrees(cur[j])) << "joint " << j;
  EXPECT_EQ(out.q_cur[20], toDegrees(cur[22]));

  EXPECT_EQ(out.q_hand, std::vector<double>{0.42});
  EXPECT_EQ(out.dq_ref, std::vector<double>(23, 0.0));
  EXPECT_EQ(out.ddq_ref, std::vector<double>(23, 0.0));
  EXPECT_EQ(out.q_camera, std::vector<double>(23, 0.0));
}

// Samples too short for the layouts: where the index error arises decides
// what the cycle still does.
TEST_F(Cycle, ShortSamplesEndTheCycleWhereTheirFirstMissingEntryIsNeeded) {
  struct Row {
    const char* name;
    int ref_size;
    int cur_size;
    bool out_of_range;  // current angle 5 beyond the bound
    bool message;       // the guarded steps failed
    bool published;
    RTC::LifeCycleState state;
    int targets_written;  // reference mapping: targets 0 .. this - 1 (in joint order) changed
  };
  const Row rows[] = {
      {"19 current angles", 23, 19, false, false, false, RTC::ERROR_STATE, 0},
      {"19 current angles, one out of range", 23, 19, true, false, false, RTC::ACTIVE_STATE, 0},
      {"10 reference entries", 10, 23, false, false, false, RTC::ERROR_STATE, 6},
      {"21 reference entries", 21, 23, false, false, false, RTC::ERROR_STATE, 23},
      {"20 current angles", 23, 20, false, true, false, RTC::ERROR_STATE, 23},
      {"22 current angles", 23, 22, false, true, false, RTC::ERROR_STATE, 23},
      {"22 reference entries", 22, 23, false, false, true, RTC::ERROR_STATE, 23},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restart();
    cycle(joints({}), joints({}));
    std::vector<double> ref = ramp(row.ref_size, 1.0);  // degrees
    std::vector<double> cur = ramp(row.cur_size, 0.001);
    if (row.out_of_range) cur[5] = 3.15;
    const std::vector<double> ref_prev = probe_->m_q_ref_prev;
    const std::vector<double> targets_before = probe_->m_q_ref;

    ::testing::internal::CaptureStderr();
    const Outputs out = cycle(ref, cur);
    const std::string err = ::testing::internal::GetCapturedStderr();
    context_->tick();
    EXPECT_EQ(context_->state(), row.state);
    EXPECT_EQ(err.find("an error occured\n") != std::string::npos, row.message) << err;
    EXPECT_EQ(out.published, row.published);
    EXPECT_EQ(out.new_lines, std::vector<std::size_t>(5, 0));
    const std::string input_log = harness::logText("log_input.dat");
    EXPECT_TRUE(input_log.empty() || input_log.back() == '\n');

    if (row.message) {
      // The fallback law ran up to the first missing current angle.
      for (int e = 0; e < row.cur_size; ++e) {
        EXPECT_EQ(probe_->m_q_ref[e], probe_->m_q_ref_prev[e]) << e;
        EXPECT_DOUBLE_EQ(probe_->m_q_ref_out.data[e], (probe_->m_q_ref[e] - cur[e]) * pGain(e))
            << e;
      }
    } else if (!row.published) {
      EXPECT_EQ(probe_->m_q_ref_prev, ref_prev);
      // The joint order of the reference mapping: 0, 1, 2..8, 10..16, 22.
      const int order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 22};
      const int written = row.targets_written >= 23 ? 17 : row.targets_written;
      for (int k = 0; k < 17; ++k) {
        const int j = order[k];
        if (k < written) {
          EXPECT_NE(probe_->m_q_ref[j], targets_before[j]) << "target " << j;
        } else {
          EXPECT_EQ(probe_->m_q_ref[j], targets_before[j]) << "target " << j;
        }
      }
    }
  }
}

// Only a fault of the component's own buffers can fail the guarded steps
// while the current-angle sample is complete: with the velocity output
// emptied, the joint update fails at joint 0 and the PD law runs to the end.
TEST_F(Cycle, AnErrorInTheGuardedStepsRunsThePdLawOnThePreviousTargets) {
  std::vector<double> ref = joints({});
  for (int e = 6; e <= 20; ++e) ref[e] = 2.0 * e;
  std::vector<double> cur = joints({});
  for (int j = 2; j <= 22; ++j) cur[j] = toRadians(2.0 * (j + 4)) - 0.05;
  cycle(ref, cur);
  const std::vector<double> prev_target = probe_->m_q_ref_prev;
  const std::vector<double> prev_cur = probe_->m_q_cur_prev;

  std::vector<double> next = cur;
  for (int j = 0; j < 23; ++j) next[j] += 0.0002 * (j + 1);
  ref[4] = 9;
  probe_->m_dq_ref_out.data.length(0);
  ::testing::internal::CaptureStderr();
  const Outputs out = cycle(ref, next);
  const std::string err = ::testing::internal::GetCapturedStderr();
  probe_->m_dq_ref_out.data.length(23);
  for (CORBA::ULong i = 0; i < 23; ++i) probe_->m_dq_ref_out.data[i] = 0;

  EXPECT_EQ(err, "an error occured\n");
  EXPECT_EQ(context_->state(), RTC::ACTIVE_STATE);
  EXPECT_EQ(out.new_lines, std::vector<std::size_t>(5, 1));
  ASSERT_EQ(out.q_ref.size(), 23u);
  for (int e = 0; e < 23; ++e) {
    // Joint 0 had been updated when the error came: its previous target and
    // current angle are already this cycle's.
    const double target = e == 0 ? -toRadians(9) / 3 : prev_target[e];
    const double last = e == 0 ? next[0] : prev_cur[e];
    const double law = (target - next[e]) * pGain(e) + (0.0 - (next[e] - last) / 0.001) * dGain(e);
    EXPECT_DOUBLE_EQ(out.q_ref[e], e >= 18 && e <= 21 ? 0.0 : law) << "joint " << e;
    EXPECT_EQ(probe_->m_q_ref[e], target) << "joint " << e;
  }
}

TEST_F(Cycle, AppendsTheCycleValuesAsOneLinePerLog) {
  std::vector<double> ref = ramp(25, 1.5);
  ref[0] = 12345.678;
  ref[1] = -0.000012345;
  const std::vector<double> cur = ramp(25, 0.01);
  const Outputs out = cycle(ref, cur);
  ASSERT_EQ(out.new_lines, std::vector<std::size_t>(5, 1));
  const std::vector<double> expected[] = {ref, probe_->m_q_ref, out.q_cur, cur, out.q_ref};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(kLogs[i]);
    EXPECT_EQ(harness::logLines(kLogs[i]).back(), streamLine(expected[i]));
    const std::string text = harness::logText(kLogs[i]);
    EXPECT_EQ(text.back(), '\n');
  }
}

// Two instances on their own threads share the five logs: every completed
// cycle of each adds one whole line to each file.
TEST_F(Cycle, InstancesOnSeveralThreadsWriteWholeLinesToTheSharedLogs) {
  ControllerProbe* second = harness::createProbe(gain_dir_);
  RTC::RTObject_var second_ref = harness::referenceOf(second);
  harness::Context second_context(second_ref);
  second_context.activate();
  cycle(ramp(23, 0.5), ramp(23, 0.001));

  std::vector<std::size_t> before;
  for (const char* log : kLogs) before.push_back(harness::logLines(log).size());
  const int cycles = 300;
  std::thread first([] { context_->tick(cycles); });
  second_context.tick(cycles);
  first.join();

  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(kLogs[i]);
    const std::vector<std::string> lines = harness::logLines(kLogs[i]);
    ASSERT_EQ(lines.size(), before[i] + 2 * cycles);
    for (std::size_t k = before[i]; k < lines.size(); ++k) {
      std::istringstream fields(lines[k]);
      std::string field;
      int count = 0;
      while (std::getline(fields, field, ',')) {
        std::istringstream number(field);
        double value;
        ASSERT_TRUE(number >> value) << lines[k];
        ++count;
      }
      ASSERT_EQ(count, 23) << lines[k];
    }
    EXPECT_EQ(harness::logText(kLogs[i]).back(), '\n');
  }
  second_context.deactivate();
  harness::destroy(second);
}

}  // namespace
