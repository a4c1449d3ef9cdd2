// JointPlant is the joint-space dynamics that plant-sim plays in place of the
// dynamics simulator. Each joint tracks its target as a critically damped
// second-order system,
//   a = omega^2 * (target - q) - 2 * omega * v,
// with the acceleration clamped to +-a_max and the velocity to +-v_max of that
// joint, integrated by semi-implicit Euler (velocity first, then position) at
// the step the caller gives. The same settings, start pose and targets always
// give the same trajectory, bit for bit.
#ifndef PLANT_JOINTPLANT_H
#define PLANT_JOINTPLANT_H

#include <array>
#include <cstddef>

namespace plant {

constexpr std::size_t kJoints = 23;
using JointVector = std::array<double, kJoints>;

// The four base drive joints of the layout: front left, front right, rear
// left, rear right wheel.
constexpr std::size_t kFirstDriveJoint = 18;
constexpr std::size_t kDriveJoints = 4;
constexpr bool isDriveJoint(std::size_t j) {
  return j >= kFirstDriveJoint && j < kFirstDriveJoint + kDriveJoints;
}
using DriveVector = std::array<double, kDriveJoints>;

struct JointSettings {
  JointVector omega;  // natural frequency, rad/s, > 0
  JointVector v_max;  // velocity limit, rad/s, > 0
  JointVector a_max;  // acceleration limit, rad/s^2, > 0
};

class JointPlant {
 public:
  // Throws std::invalid_argument naming the joint and the value when a
  // setting is not a positive finite number or a start angle is not finite.
  JointPlant(const JointSettings& settings, const JointVector& start);

  // Advances every joint by dt seconds (dt > 0) towards target. A target that
  // is not finite leaves that joint tracking its previous target.
  void step(const JointVector& target, double dt);

  // Puts joint j at angle q at rest, as an outside force would; it tracks its
  // target again from there on the next step.
  void place(std::size_t j, double q);

  const JointVector& position() const { return q_; }
  const JointVector& velocity() const { return v_; }
  const JointVector& acceleration() const { return a_; }

 private:
  JointSettings settings_;
  JointVector target_;
  JointVector q_;
  JointVector v_{};
  JointVector a_{};
};

}  // namespace plant

#endif
