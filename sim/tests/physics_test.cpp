// The physics plant on its own: the robot's URDF on MuJoCo, stepped without
// the controller.
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "plant/PhysicsPlant.h"
#include "testsupport/process.h"

namespace {

using plant::JointVector;

plant::PhysicsSettings settings(const std::string& model = SIM_MODEL) {
  plant::PhysicsSettings s;
  s.model = model;
  return s;
}

TEST(PhysicsPlant, ArmsHeldOutStayWithinAHundredthOfARadianUnderGravity) {
  // Both arms held forward and bent, where gravity loads every arm joint.
  JointVector start{};
  for (int arm : {0, 8}) {
    start[2 + arm] = -0.9;                   // shoulder pitch: forward
    start[3 + arm] = arm == 0 ? -0.3 : 0.3;  // shoulder roll: outwards
    start[5 + arm] = -1.0;                   // elbow
    start[7 + arm] = 0.5;                    // wrist pitch
  }
  start[1] = 0.2;  // the upper torso leans forward
  plant::PhysicsPlant p(settings(), start);
  double worst = 0.0;
  for (int k = 0; k < 2000; ++k) {
    p.step(start, {}, 0.001);
    for (std::size_t j = 0; j < plant::kJoints; ++j) {
      if (plant::isDriveJoint(j)) continue;
      worst = std::max(worst, std::abs(p.position()[j] - start[j]));
      ASSERT_NEAR(p.position()[j], start[j], 0.01) << "joint " << j << ", step " << k;
    }
  }
  RecordProperty("worst_rad", std::to_string(worst));
  // The base stands on its wheels where it started.
  EXPECT_NEAR(p.data()->qpos[2], 0.1, 0.002);
  EXPECT_NEAR(p.basePose().x, 0.0, 1e-3);
  EXPECT_NEAR(p.basePose().th, 0.0, 1e-3);
}

TEST(PhysicsPlant, RecordsTheStateEveryNSteps) {
  plant::PhysicsPlant p(settings(), JointVector{});
  const int nq = p.model()->nq;
  EXPECT_EQ(nq, 7 + 23);  // the free base and the 23 joints
  p.record(10, 10);
  for (int k = 0; k < 100; ++k) p.step(JointVector{}, {}, 0.001);
  ASSERT_NE(p.recording(), nullptr);
  ASSERT_EQ(p.recording()->frames(), 10u);
  EXPECT_EQ(p.recording()->qpos(9)[2], p.data()->qpos[2]);
  EXPECT_NE(p.mjcf().find("freejoint"), std::string::npos);
}

// What MuJoCo warns of while the plant steps: each kind said once on
// standard error, every one counted, also across the resets that MuJoCo
// makes after a bad state.
TEST(PhysicsPlant, MujocoWarningsAreSaidOnceAndCounted) {
  struct Row {
    const char* name;
    double target;  // of joint 2, every step
    double placed;  // where joint 2 is put before every step; NaN: left alone
    const char* kind;
    const char* text;
  };
  const Row rows[] = {
      {"a huge target", 1e12, NAN, "bad_ctrl", "Nan, Inf or huge value in CTRL"},
      {"a joint put at a huge angle", 0.0, 1e12, "bad_qpos", "Nan, Inf or huge value in QPOS"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    plant::PhysicsPlant p(settings(), JointVector{});
    JointVector target{};
    target[2] = row.target;
    testing::internal::CaptureStderr();
    for (int k = 0; k < 50; ++k) {
      if (!std::isnan(row.placed)) p.place(2, row.placed);
      p.step(target, {}, 0.001);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t said = err.find(row.text);
    EXPECT_NE(said, std::string::npos) << err;
    EXPECT_EQ(err.find(row.text, said + 1), std::string::npos) << err;
    for (const plant::PhysicsPlant::Warning& w : p.warnings()) {
      EXPECT_EQ(w.count, std::string(w.kind) == row.kind ? 50 : 0) << w.kind;
    }
  }
}

TEST(PhysicsPlant, ABrokenModelIsRefusedNamingTheFileAndTheFault) {
  const std::string dir = testsupport::tempDir("physics");
  const std::string urdf = testsupport::readFile(SIM_MODEL);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = urdf;
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Row {
    const char* name;
    std::string text;
    const char* message;
  };
  const Row rows[] = {
      {"not XML", "<robot", "cannot read the URDF"},
      {"no robot", "<?xml version=\"1.0\"?><thing/>", "no <robot> element"},
      {"a joint without id", replaced("<joint_id value=\"5\"/>", ""),
       "joint r_elbow_pitch has no <joint_id"},
      {"an id twice", replaced("<joint_id value=\"5\"/>", "<joint_id value=\"4\"/>"),
       "both have id 4"},
      {"no effort limit", replaced("velocity=\"3.0\" effort=\"40\"", "velocity=\"3.0\""),
       "needs a positive effort"},
      {"MuJoCo refuses it", replaced("<mass value=\"1.8\"/>", "<mass value=\"-1.8\"/>"), "MuJoCo"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = dir + "/broken.urdf";
    testsupport::writeFile(file, row.text);
    try {
      plant::PhysicsPlant p(settings(file), JointVector{});
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind(file + ": ", 0), 0u) << what;
      EXPECT_NE(what.find(row.message), std::string::npos) << what;
    }
  }
  EXPECT_THROW(plant::PhysicsPlant(settings(dir + "/missing.urdf"), JointVector{}),
               std::runtime_error);
  testsupport::removeTree(dir);
}

}  // namespace
