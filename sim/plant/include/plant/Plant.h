// Plant is the robot body that plant-sim simulates in place of the dynamics
// simulator: the 23 joints of the controller's layout and the wheeled base.
// plant-sim has two: the kinematic plant (KinematicPlant: each joint a damped
// second-order system, the base where the drive terms say) and the physics
// plant (PhysicsPlant: the robot's URDF on MuJoCo, with gravity, inertia and
// wheels on a floor).
//
// Each step the plant takes the controller's latest joint targets and the
// base pose that the drive terms have commanded so far (BaseOdometry, from
// where the base started); the entries of the drive joints in the targets are
// not angles and are ignored. The drive joints report their start angle: to
// the controller they are speed terms, not angles.
#ifndef PLANT_PLANT_H
#define PLANT_PLANT_H

#include <cstddef>

#include "plant/BaseOdometry.h"
#include "plant/JointPlant.h"

namespace plant {

class Plant {
 public:
  virtual ~Plant() = default;

  // Advances the plant by dt seconds.
  virtual void step(const JointVector& target, const BasePose& commanded, double dt) = 0;

  // Puts joint j at angle q at rest, as an outside force would; it tracks its
  // target again from there on the next step.
  virtual void place(std::size_t j, double q) = 0;

  // The joint angles as the plant's sensors read them.
  virtual const JointVector& position() const = 0;

  // The base pose (x, y, heading) relative to where it started.
  virtual BasePose basePose() const = 0;
};

// The kinematic plant: JointPlant for the joints, the commanded pose for the
// base.
class KinematicPlant : public Plant {
 public:
  KinematicPlant(const JointSettings& settings, const JointVector& start)
      : joints_(settings, start), start_(start) {}

  void step(const JointVector& target, const BasePose& commanded, double dt) override {
    for (std::size_t j = 0; j < kJoints; ++j) target_[j] = isDriveJoint(j) ? start_[j] : target[j];
    joints_.step(target_, dt);
    pose_ = commanded;
  }
  void place(std::size_t j, double q) override { joints_.place(j, q); }
  const JointVector& position() const override { return joints_.position(); }
  BasePose basePose() const override { return pose_; }

 private:
  JointPlant joints_;
  JointVector start_;
  JointVector target_{};
  BasePose pose_;
};

}  // namespace plant

#endif
