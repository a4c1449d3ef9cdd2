/*
 * Turns the outputs of the four drive joints into a planar base motion and sums it into a pose.
 * The constructor rejects gains that change() could not divide by; add() accumulates what change()
 * returns.
 */
#include "plant/BaseOdometry.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace plant {

namespace {

constexpr double kHeadingFactor = 0.2495;
constexpr double kDivisor = -0.1;

}  // namespace

BaseOdometry::BaseOdometry(const DriveVector& gains, const BasePose& start)
    : gains_(gains), pose_(start) {
  for (std::size_t k = 0; k < gains.size(); ++k) {
    if (!std::isfinite(gains[k]) || gains[k] == 0.0) {
      throw std::invalid_argument("P gain of drive joint " + std::to_string(kFirstDriveJoint + k) +
                                  " must be finite and non-zero, got " + std::to_string(gains[k]));
    }
  }
}

BasePose BaseOdometry::change(const DriveVector& outputs) const {
  DriveVector s{};
  for (std::size_t k = 0; k < s.size(); ++k) {
    // One non-finite output discards the whole step, so pose_ never takes in a NaN.
    if (!std::isfinite(outputs[k])) return {};
    s[k] = kDivisor * outputs[k] / gains_[k];
  }
  BasePose d;
  d.x = (s[1] - s[3]) / 2.0;
  d.y = (s[0] - s[2]) / 2.0;
  // With all four s at 0.1, x and y cancel and th is 0.4 / 0.998, about 0.401.
  d.th = (s[0] + s[1] + s[2] + s[3]) / (4.0 * kHeadingFactor);
  return d;
}

void BaseOdometry::add(const DriveVector& outputs) {
  const BasePose d = change(outputs);
  pose_.x += d.x;
  pose_.y += d.y;
  pose_.th += d.th;
}

}  // namespace plant
