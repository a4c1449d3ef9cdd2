// The control cycle, run one tick at a time with real port connections: a
// peer sends the reference and the current angles and takes the outputs.
// The start-up hold is spent once for the whole suite (it happens once per
// process; hold_test.cpp covers it).
#include "harness.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// Equal to the bit: tells -0 from 0 and the sign of a NaN.
::testing::AssertionResult sameBits(double actual, double expected) {
  std::uint64_t a = 0;
  std::uint64_t e = 0;
  std::memcpy(&a, &actual, sizeof a);
  std::memcpy(&e, &expected, sizeof e);
  if (a == e) return ::testing::AssertionSuccess();
  char text[128];
  std::snprintf(text, sizeof text, "%.17g (0x%016" PRIx64 ") is not %.17g (0x%016" PRIx64 ")",
                actual, a, expected, e);
  return ::testing::AssertionFailure() << text;
}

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

// The terms to the bit, as (0.2495 dth +- dy or dx) / -0.1 gives them: an
// unchanged pose drives by -0, and 0.1 in x by about -1 and 1.
TEST_F(Cycle, DrivesTheBaseJointsByTheChangeOfTheBasePoseScaledByTheirGains) {
  struct Row {
    const char* name;
    double change[3];   // of x, y and the heading
    double terms[4];    // joints 18 to 21
    double outputs[4];  // the terms times the P gains 1, 0.5, 0.25 and 0.75
  };
  const double kTurn = -2.4949999999999997;  // the heading changed by 1
  const double kStep = 1.0000000000000009;   // x or y changed by 0.1
  // clang-format off
  const Row rows[] = {
      {"pose unchanged", {0, 0, 0},
       {-0.0, -0.0, -0.0, -0.0},
       {-0.0, -0.0, -0.0, -0.0}},
      {"heading by 1", {0, 0, 1},
       {kTurn, kTurn, kTurn, kTurn},
       {kTurn, -1.2474999999999998, -0.6237499999999999, -1.8712499999999999}},
      {"x by 0.1", {0.1, 0, 0},
       {-0.0, -kStep, -0.0, kStep},
       {-0.0, -0.5000000000000004, -0.0, 0.7500000000000007}},
      {"y by 0.1", {0, 0.1, 0},
       {-kStep, -0.0, kStep, -0.0},
       {-kStep, -0.0, 0.2500000000000002, -0.0}}};
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restart();
    cycle(joints({1.0, 2.0, 0.5}), joints({}));
    const Outputs out =
        cycle(joints({1.0 + row.change[0], 2.0 + row.change[1], 0.5 + row.change[2]}), joints({}));
    ASSERT_EQ(out.q_ref.size(), 23u);
    for (int i = 0; i < 4; ++i) {
      const int j = 18 + i;
      EXPECT_TRUE(sameBits(probe_->m_dq_ref[j], row.terms[i])) << "joint " << j;
      EXPECT_TRUE(sameBits(out.q_ref[j], row.outputs[i])) << "joint " << j;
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

// Joints 0, 1 and 20 to 22 are left out of the in-range test, so any value
// may arrive there. When the outputs fall back to the current angles, a
// finite one is sent as it came, however large; one that is not finite
// repeats that entry of the last command sent, or 0 before the first.
TEST_F(Cycle, NeverCommandsAnAngleThatIsNotFinite) {
  std::vector<double> ref = joints({0.1, 0.1});  // x and y moved by 0.1: drive terms
  ref[4] = 30;
  ref[20] = 12;
  std::vector<double> beyond = ref;
  beyond[13] = 181;  // the second arm beyond the bound: the outputs fall back
  for (int joint : {0, 1, 20, 21, 22}) {
    for (double value : {kNan, kInf, -kInf, 1e300}) {
      std::ostringstream name;
      name << "joint " << joint << " at " << value;
      SCOPED_TRACE(name.str());
      restart();
      cycle(joints({}), joints({}));
      const Outputs last = cycle(ref, joints({}));
      ASSERT_EQ(last.q_ref.size(), 23u);
      ASSERT_NE(last.q_ref[joint], 0.0);

      std::vector<double> cur = ramp(23, 0.01);
      cur[joint] = value;
      const Outputs out = cycle(beyond, cur);
      std::vector<double> expected = cur;
      if (!std::isfinite(value)) expected[joint] = last.q_ref[joint];
      EXPECT_EQ(out.q_ref, expected);
      EXPECT_EQ(harness::logLines("log_q_ref_out.dat").back(), streamLine(expected));
    }
  }

  SCOPED_TRACE("the first command of a new instance");
  ControllerProbe* fresh = harness::createProbe(gain_dir_);
  harness::Peer* fresh_peer = harness::createPeer();
  RTC::RTObject_var fresh_ref = harness::referenceOf(fresh);
  harness::connectAll(fresh_ref, *fresh_peer);
  harness::Context fresh_context(fresh_ref);
  ASSERT_EQ(fresh_context.activate(), RTC::RTC_OK);
  std::vector<double> cur = ramp(23, 0.01);
  cur[22] = kNan;
  fresh_peer->sendReference(beyond);
  fresh_peer->sendCurrent(cur);
  fresh_context.tick();
  std::vector<double> q_ref;
  ASSERT_TRUE(fresh_peer->received("q_ref_out", q_ref));
  cur[22] = 0.0;
  EXPECT_EQ(q_ref, cur);
  fresh_context.deactivate();
  harness::destroy(fresh);
  harness::destroy(fresh_peer);
}

// Each formula gives its result to the bit, as its operations in their
// written order give it; the expected numbers are those results. A NaN
// keeps the sign that the written order gives it (a negation in place of
// the factor -3.1415 would flip it, and the log would read -nan for nan).
TEST_F(Cycle, EveryFormulaRunsItsOperationsInTheirWrittenOrder) {
  cycle(joints({-0.2, 0.1, -0.5}), joints({}));
  std::vector<double> ref = joints({-0.13, -0.04, -0.43});
  ref[4] = 10.3;
  ref[6] = 10.3;
  ref[13] = -60;
  ref[20] = 6.3;
  std::vector<double> cur = joints({-0.3, -0.81, 0.102});
  cur[22] = 0.106;
  const Outputs out = cycle(ref, cur);
  ASSERT_EQ(out.q_ref.size(), 23u);
  ASSERT_EQ(out.q_cur.size(), 23u);

  struct Row {
    const char* formula;
    const std::vector<double>& port;
    int entry;
    double expected;
  };
  const Row rows[] = {
      {"target 0 = r[4] / 180 * -3.1415 / 3", out.q_ref, 0, -0.059921203703703706},
      {"target 1 = r[4] / 180 * 3.1415 * 4 / 3", out.q_ref, 1, 0.23968481481481482},
      {"target 2 = r[6] / 180 * 3.1415", out.q_ref, 2, 0.1797636111111111},
      {"target 10 = r[13] / 180 * 3.1415", out.q_ref, 10, -1.0471666666666666},
      {"target 22 = r[20] / 180 * 3.1415", out.q_ref, 22, 0.1099525},
      {"output 18 = (0.2495 * dth + dy) / -0.1 * P", out.q_ref, 18, 1.22535},
      {"output 19 = (0.2495 * dth + dx) / -0.1 * P", out.q_ref, 19, -0.4373250000000001},
      {"output 20 = (0.2495 * dth - dy) / -0.1 * P", out.q_ref, 20, -0.3936625},
      {"output 21 = (0.2495 * dth - dx) / -0.1 * P", out.q_ref, 21, 0.3940125},
      {"report 4 = (q[0] + q[1]) / 3.1415 * 180", out.q_cur, 4, -63.600190991564546},
      {"report 6 = q[2] / 3.1415 * 180", out.q_cur, 6, 5.844341874900525},
      {"report 20 = q[22] / 3.1415 * 180", out.q_cur, 20, 6.073531752347605}};
  for (const Row& row : rows) {
    EXPECT_TRUE(sameBits(row.port[row.entry], row.expected)) << row.formula;
  }

  for (double pair : {kNan, -kNan}) {
    SCOPED_TRACE(std::signbit(pair) ? "-NaN for the joint pair" : "NaN for the joint pair");
    ref[4] = pair;
    cycle(ref, cur);
    volatile double entry = pair;
    const double target0 = entry / 180 * -3.1415 / 3;
    const double target1 = entry / 180 * 3.1415 * 4 / 3;
    EXPECT_TRUE(sameBits(probe_->m_q_ref[0], target0));
    EXPECT_TRUE(sameBits(probe_->m_q_ref[1], target1));
    const std::string expected_start = std::string(std::signbit(target0) ? "-nan, " : "nan, ") +
                                       (std::signbit(target1) ? "-nan, " : "nan, ");
    EXPECT_EQ(
        harness::logLines("log_q_ref.dat").back().compare(0, expected_start.size(), expected_start),
        0)
        << harness::logLines("log_q_ref.dat").back();
  }
}

// Where each reference entry and each current angle goes, for the ends of
// both arms and the single joints.
TEST_F(Cycle, PublishesTargetsReportsAndZeroedRates) {
  const double kPair0 = -0.17452777777777775;  // targets 0 and 1 for 30 degrees
  const double kPair1 = 0.698111111111111;
  std::vector<double> ref = joints({});
  ref[4] = 30;
  for (int e = 6; e <= 19; ++e) ref[e] = e - 2.5;  // degrees
  ref[20] = 12;
  ref[21] = 99;
  ref[22] = 98;
  std::vector<double> cur = ramp(23, 0.02);
  cur[0] = kPair0;
  cur[1] = kPair1;
  cur[9] = 0.42;
  cycle(ref, cur);
  const Outputs out = cycle(ref, cur);  // the base pose unchanged
  ASSERT_EQ(out.q_ref.size(), 23u);
  ASSERT_EQ(out.q_cur.size(), 23u);

  struct Entry {
    int index;
    double value;
  };
  const Entry targets[] = {{0, kPair0},
                           {1, kPair1},
                           {2, 0.06108472222222223},    // reference entry 6: 3.5 degrees
                           {8, 0.1658013888888889},     // entry 12: 9.5 degrees
                           {9, 0},                      // never mapped
                           {10, 0.1832541666666667},    // entry 13: 10.5 degrees
                           {16, 0.28797083333333334},   // entry 19: 16.5 degrees
                           {17, 0},                     // never mapped
                           {22, 0.20943333333333333}};  // entry 20: 12 degrees
  for (const Entry& target : targets) {
    EXPECT_EQ(out.q_ref[target.index], target.value) << "joint " << target.index;
  }
  for (int j = 18; j <= 21; ++j) EXPECT_EQ(out.q_ref[j], 0.0) << "drive joint " << j;

  const Entry reports[] = {{6, 3.437848161706191},     // joint 2 at 0.06
                           {12, 10.313544485118573},   // joint 8 at 0.18
                           {13, 12.605443259589368},   // joint 10 at 0.22
                           {19, 19.48113958300175},    // joint 16 at 0.34
                           {20, 26.356835906414133}};  // joint 22 at 0.46
  for (const Entry& report : reports) {
    EXPECT_EQ(out.q_cur[report.index], report.value) << "entry " << report.index;
  }
  for (int e : {0, 1, 2, 3, 5, 21, 22}) EXPECT_EQ(out.q_cur[e], 0.0) << "entry " << e;
  EXPECT_NEAR(out.q_cur[4], 30.0, 1e-9);  // joints 0 and 1 at their targets

  EXPECT_EQ(out.q_hand, std::vector<double>{0.42});
  EXPECT_EQ(out.dq_ref, std::vector<double>(23, 0.0));
  EXPECT_EQ(out.ddq_ref, std::vector<double>(23, 0.0));
  EXPECT_EQ(out.q_camera, std::vector<double>(23, 0.0));
}

// Samples too short for the layouts: where the index error arises decides
// what the cycle still does.
TEST_F(Cycle, ShortSamplesEndTheCycleWhereTheirFirstMissingEntryIsNeeded) {
  struct Row {
    explicit Row(const char* row_name) : name(row_name) {}
    Row& referenceEntries(int size) {
      ref_size = size;
      return *this;
    }
    Row& currentAngles(int size) {
      cur_size = size;
      return *this;
    }
    Row& oneAngleOutOfRange() {
      out_of_range = true;
      return *this;
    }
    Row& printsTheError() {
      message = true;
      return *this;
    }
    Row& publishes() {
      published = true;
      return *this;
    }
    Row& endsIn(RTC::LifeCycleState end_state) {
      state = end_state;
      return *this;
    }
    // The reference mapping changed its first `count` targets (in its order:
    // joints 0, 1, 2 to 8, 10 to 16, 22) before the error.
    Row& mapsTargets(int count) {
      targets_written = count;
      return *this;
    }

    const char* name;
    int ref_size = 23;
    int cur_size = 23;
    bool out_of_range = false;  // current angle 5 beyond the bound
    bool message = false;       // the guarded steps failed
    bool published = false;
    RTC::LifeCycleState state = RTC::ACTIVE_STATE;
    int targets_written = 17;
  };
  const Row rows[] = {
      Row("19 current angles").currentAngles(19).endsIn(RTC::ERROR_STATE).mapsTargets(0),
      Row("19 current angles, one out of range")
          .currentAngles(19)
          .oneAngleOutOfRange()
          .mapsTargets(0),
      Row("10 reference entries").referenceEntries(10).endsIn(RTC::ERROR_STATE).mapsTargets(6),
      Row("21 reference entries").referenceEntries(21).endsIn(RTC::ERROR_STATE),
      Row("20 current angles").currentAngles(20).printsTheError().endsIn(RTC::ERROR_STATE),
      Row("22 current angles").currentAngles(22).printsTheError().endsIn(RTC::ERROR_STATE),
      Row("22 reference entries").referenceEntries(22).publishes().endsIn(RTC::ERROR_STATE),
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
      // The PD law ran up to the first missing current angle: on this
      // cycle's targets, which the joint update had already taken.
      for (int e = 0; e < row.cur_size; ++e) {
        EXPECT_EQ(probe_->m_q_ref[e], probe_->m_q_ref_prev[e]) << e;
      }
      EXPECT_EQ(probe_->m_q_ref_out.data[2], 0.12155283333333335);    // (7 degrees - 0.003) * 1.02
      EXPECT_EQ(probe_->m_q_ref_out.data[9], -0.010900000000000002);  // (0 - 0.01) * 1.09
      EXPECT_EQ(probe_->m_q_ref_out.data[10], 0.2566727777777778);    // (14 degrees - 0.011) * 1.1
    } else if (!row.published) {
      EXPECT_EQ(probe_->m_q_ref_prev, ref_prev);
      const int order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 22};
      for (int k = 0; k < 17; ++k) {
        const int j = order[k];
        if (k < row.targets_written) {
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
  // (target - current) * P + (0 - (current - previous current) / 0.001) * D,
  // to the bit. Joint 0 had been updated when the error came: its target
  // (9 degrees) and previous current angle are already this cycle's.
  struct Row {
    int joint;
    double target;
    double output;
  };
  const Row rows[] = {{0, -0.05235833333333334, -0.05255833333333334},
                      {5, 0.31415000000000004, 0.05052000000000003},
                      {9, 0.0, -0.44429172222222224},
                      {12, 0.5235833333333333, 0.010613777777777628},
                      {22, 0.6981111111111111, -0.21070066666666667}};
  for (const Row& row : rows) {
    EXPECT_TRUE(sameBits(probe_->m_q_ref[row.joint], row.target)) << "joint " << row.joint;
    EXPECT_TRUE(sameBits(out.q_ref[row.joint], row.output)) << "joint " << row.joint;
  }
  for (int e = 1; e < 23; ++e) EXPECT_EQ(probe_->m_q_ref[e], prev_target[e]) << "joint " << e;
  for (int j = 18; j <= 21; ++j) EXPECT_EQ(out.q_ref[j], 0.0) << "drive joint " << j;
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
