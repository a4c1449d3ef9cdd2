// BaseOdometry turns the controller's outputs for the four base drive joints
// (18 to 21) back into the base pose change they stand for and adds the
// changes up into a pose (x, y, heading).
//
// The controller makes each output from the change (dx, dy, dth) of the
// operator's base pose in one cycle:
//   out18 = g18 * (0.2495 dth + dy) / -0.1    out19 = g19 * (0.2495 dth + dx) / -0.1
//   out20 = g20 * (0.2495 dth - dy) / -0.1    out21 = g21 * (0.2495 dth - dx) / -0.1
// with g the joints' P gains. With s_k = -0.1 * out_k / g_k the inverse is
//   dx = (s19 - s21) / 2,  dy = (s18 - s20) / 2,  dth = (s18 + s19 + s20 + s21) / (4 * 0.2495).
// The controller does not rotate the change into the base frame, so neither
// does the odometry: the pose it adds up follows the operator's pose from
// where the base started. A cycle whose outputs the controller replaced by
// the current angles of the drive joints (reported as 0) moves the base by
// nothing.
#ifndef PLANT_BASEODOMETRY_H
#define PLANT_BASEODOMETRY_H

#include "plant/JointPlant.h"

namespace plant {

struct BasePose {
  double x = 0.0;
  double y = 0.0;
  double th = 0.0;
};

class BaseOdometry {
 public:
  // gains: the P gains of joints 18 to 21. Throws std::invalid_argument
  // naming the joint when a gain is zero or not finite.
  explicit BaseOdometry(const DriveVector& gains, const BasePose& start = {});

  // Adds the pose change of one cycle, given the outputs of joints 18 to 21.
  // Outputs that are not finite move the base by nothing.
  void add(const DriveVector& outputs);

  // The pose change that outputs stand for, without adding it.
  BasePose change(const DriveVector& outputs) const;

  const BasePose& pose() const { return pose_; }

 private:
  DriveVector gains_;
  BasePose pose_;
};

}  // namespace plant

#endif
