/*
 * Steps simulated joints towards targets and turns drive outputs back into a base pose, comparing
 * both with limits and figures known beforehand. The JointPlant tests start from uniform settings,
 * alter single joints where needed, and watch position and velocity over many fixed steps. The
 * BaseOdometry tests compute the outputs for a chosen pose change and expect the odometry to undo
 * that formula.
 */
#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "plant/BaseOdometry.h"
#include "plant/JointPlant.h"

namespace {

using plant::JointPlant;
using plant::JointSettings;
using plant::JointVector;
using plant::kJoints;

constexpr double kDt = 0.001;

JointVector filled(double v) {
  JointVector out;
  out.fill(v);
  return out;
}

// The braces fill the struct by position, so its fields must stay in the order omega, v_max,
// a_max; all three are filled alike, so a swap would still compile.
JointSettings settings(double omega, double v_max, double a_max) {
  return {filled(omega), filled(v_max), filled(a_max)};
}

TEST(JointPlant, ConvergesWithinItsLimitsAndWithoutOvershoot) {
  struct Row {
    const char* name;
    double omega, v_max, a_max, target;
  };
  const Row rows[] = {
      {"small step, limits idle", 40, 3, 60, 0.01},
      {"large step, both limits bind", 40, 3, 60, 2.5},
      {"negative step", 40, 3, 60, -1.2},
      {"slow joint", 10, 0.5, 5, 0.8},
      {"stiff joint, generous limits", 100, 50, 5000, 0.3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    JointPlant p(settings(row.omega, row.v_max, row.a_max), filled(0.0));
    const JointVector target = filled(row.target);
    bool reached_v_max = false;
    // At 1 ms a step this is 5 s; the slow joint alone needs 1.6 s for 0.8 rad at 0.5 rad/s.
    for (int k = 0; k < 5000; ++k) {
      const JointVector v_before = p.velocity();
      p.step(target, kDt);
      for (std::size_t j = 0; j < kJoints; ++j) {
        ASSERT_LE(std::abs(p.velocity()[j]), row.v_max + 1e-12) << "step " << k;
        ASSERT_LE(std::abs(p.velocity()[j] - v_before[j]) / kDt, row.a_max * (1 + 1e-9))
            << "step " << k;
        ASSERT_LE(std::abs(p.position()[j]), std::abs(row.target) * (1 + 1e-6)) << "step " << k;
      }
      reached_v_max = reached_v_max || std::abs(p.velocity()[0]) >= row.v_max - 1e-12;
    }
    for (std::size_t j = 0; j < kJoints; ++j) {
      EXPECT_NEAR(p.position()[j], row.target, 1e-6);
      EXPECT_NEAR(p.velocity()[j], 0.0, 1e-6);
    }
    // Only the 2.5 and -1.2 rows must cruise at the limit: reaching 3 rad/s at 60 rad/s² takes
    // 0.05 s and 0.075 rad, while the 0.01 step is too short to get there.
    if (std::abs(row.target) > 1.0) {
      EXPECT_TRUE(reached_v_max);
    }
  }
}

TEST(JointPlant, SameInputsGiveTheSameTrajectoryBitForBit) {
  JointSettings s = settings(40, 3, 60);
  s.omega[5] = 17.5;
  s.v_max[7] = 0.25;
  JointPlant a(s, filled(0.1));
  JointPlant b(s, filled(0.1));
  for (int k = 0; k < 3000; ++k) {
    JointVector target;
    for (std::size_t j = 0; j < kJoints; ++j) target[j] = std::sin(0.003 * k + 0.4 * j);
    a.step(target, kDt);
    b.step(target, kDt);
  }
  EXPECT_EQ(a.position(), b.position());
  EXPECT_EQ(a.velocity(), b.velocity());
}

TEST(JointPlant, JointsMoveIndependentlyWithTheirOwnLimits) {
  JointSettings s = settings(40, 3, 60);
  s.v_max[4] = 0.1;
  JointPlant p(s, filled(0.0));
  JointVector target = filled(0.0);
  target[4] = 1.0;
  target[10] = 1.0;
  for (int k = 0; k < 500; ++k) p.step(target, kDt);
  EXPECT_NEAR(p.position()[4], 0.05, 0.005);  // 0.5 s at about 0.1 rad/s
  // With 3 rad/s and 60 rad/s², 1 rad takes about 0.38 s, so joint 10 has arrived while joint 4 is
  // still on its way.
  EXPECT_NEAR(p.position()[10], 1.0, 1e-3);
  EXPECT_EQ(p.position()[3], 0.0);
}

TEST(JointPlant, NonFiniteTargetKeepsThePreviousOne) {
  JointPlant p(settings(40, 3, 60), filled(0.0));
  // One step moves a joint by at most about 0.00006 rad, so reaching 0.5 below depends on this
  // target being held through the bad ones.
  p.step(filled(0.5), kDt);
  JointVector bad = filled(std::numeric_limits<double>::quiet_NaN());
  bad[1] = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3000; ++k) p.step(bad, kDt);
  for (std::size_t j = 0; j < kJoints; ++j) EXPECT_NEAR(p.position()[j], 0.5, 1e-6);
}

TEST(JointPlant, PlacedJointRestsThereAndTracksItsTargetAgain) {
  JointPlant p(settings(40, 3, 60), filled(0.0));
  p.step(filled(0.2), kDt);
  // The step before gave joint 6 a velocity, so the zero checked below must come from place().
  p.place(6, 3.3);
  EXPECT_EQ(p.position()[6], 3.3);
  EXPECT_EQ(p.velocity()[6], 0.0);
  for (int k = 0; k < 3000; ++k) p.step(filled(0.2), kDt);
  EXPECT_NEAR(p.position()[6], 0.2, 1e-6);
  EXPECT_THROW(p.place(23, 0.0), std::out_of_range);
}

TEST(JointPlant, RejectsSettingsThatAreNotPositiveNumbers) {
  struct Row {
    const char* name;
    void (*spoil)(JointSettings&, JointVector&);
    const char* message;
  };
  const Row rows[] = {
      {"zero omega", [](JointSettings& s, JointVector&) { s.omega[3] = 0.0; }, "omega of joint 3"},
      {"negative v_max", [](JointSettings& s, JointVector&) { s.v_max[0] = -1.0; },
       "v_max of joint 0"},
      {"NaN a_max", [](JointSettings& s, JointVector&) { s.a_max[22] = std::nan(""); },
       "a_max of joint 22"},
      {"infinite start", [](JointSettings&, JointVector& q) { q[9] = HUGE_VAL; },
       "start angle of joint 9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    JointSettings s = settings(40, 3, 60);
    JointVector start = filled(0.0);
    row.spoil(s, start);
    try {
      JointPlant p(s, start);
      // This records a failure without throwing, so the remaining rows still run.
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
    }
  }
}

// The controller's drive outputs for a base pose change, as it computes them.
std::array<double, 4> driveOutputs(const std::array<double, 4>& g, double dx, double dy,
                                   double dth) {
  // Outputs 0 and 2 carry dy with opposite signs, 1 and 3 carry dx likewise, and all four share
  // the turn term. With the gains divided out, a pair's difference gives the translation and its
  // sum the turn.
  return {(0.2495 * dth + dy) / -0.1 * g[0], (0.2495 * dth + dx) / -0.1 * g[1],
          (0.2495 * dth - dy) / -0.1 * g[2], (0.2495 * dth - dx) / -0.1 * g[3]};
}

TEST(BaseOdometry, RecoversThePoseChangeBehindTheDriveOutputs) {
  const std::array<double, 4> g{0.5, 2.0, 1.0, 0.01};
  struct Row {
    const char* name;
    double dx, dy, dth;
  };
  const Row rows[] = {
      {"turn only", 0, 0, 1},  {"x only", 0.1, 0, 0},
      {"y only", 0, -0.02, 0}, {"all three", 0.003, -0.001, 0.0005},
      {"no change", 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    plant::BaseOdometry odo(g, {1.0, 2.0, 0.5});
    odo.add(driveOutputs(g, row.dx, row.dy, row.dth));
    // The second call shows that changes accumulate: in the "x only" row x goes from 1.0 to 1.2.
    // The start heading of 0.5 does not rotate the change.
    odo.add(driveOutputs(g, row.dx, row.dy, row.dth));
    EXPECT_NEAR(odo.pose().x, 1.0 + 2 * row.dx, 1e-12);
    EXPECT_NEAR(odo.pose().y, 2.0 + 2 * row.dy, 1e-12);
    EXPECT_NEAR(odo.pose().th, 0.5 + 2 * row.dth, 1e-12);
  }
  // The controller's own figures: a heading change of 1 gives -2.495 on each
  // joint (unit gains); x by 0.1 gives 0, -1, 0, 1.
  plant::BaseOdometry unit({1, 1, 1, 1});
  EXPECT_NEAR(unit.change({-2.495, -2.495, -2.495, -2.495}).th, 1.0, 1e-12);
  EXPECT_NEAR(unit.change({0, -1, 0, 1}).x, 0.1, 1e-12);
}

TEST(BaseOdometry, IgnoresNonFiniteOutputsAndRejectsZeroGains) {
  plant::BaseOdometry odo({1, 1, 1, 1});
  odo.add({std::numeric_limits<double>::quiet_NaN(), 1, 1, 1});
  EXPECT_EQ(odo.pose().x, 0.0);
  // Entries 1 and 3 alone would give a turn of about -0.4, so a heading of 0 shows that one NaN
  // drops the whole sample.
  EXPECT_EQ(odo.pose().th, 0.0);
  EXPECT_THROW(plant::BaseOdometry({1, 1, 0, 1}), std::invalid_argument);
}

}  // namespace
