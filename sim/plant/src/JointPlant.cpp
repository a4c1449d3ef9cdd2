/*
 * Simulates the joints as independent, critically damped second-order systems with limited speed
 * and acceleration. The constructor checks the settings and starts at rest with the target at the
 * start angle; step() then integrates, and place() overrides one joint's state.
 */
#include "plant/JointPlant.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace plant {

namespace {

void requirePositive(const JointVector& values, const char* name) {
  for (std::size_t j = 0; j < kJoints; ++j) {
    if (!(std::isfinite(values[j]) && values[j] > 0.0)) {
      throw std::invalid_argument(std::string(name) + " of joint " + std::to_string(j) +
                                  " must be a positive number, got " + std::to_string(values[j]));
    }
  }
}

}  // namespace

JointPlant::JointPlant(const JointSettings& settings, const JointVector& start)
    : settings_(settings), target_(start), q_(start) {
  requirePositive(settings.omega, "omega");
  requirePositive(settings.v_max, "v_max");
  requirePositive(settings.a_max, "a_max");
  for (std::size_t j = 0; j < kJoints; ++j) {
    if (!std::isfinite(start[j])) {
      throw std::invalid_argument("start angle of joint " + std::to_string(j) +
                                  " must be finite, got " + std::to_string(start[j]));
    }
  }
}

void JointPlant::step(const JointVector& target, double dt) {
  for (std::size_t j = 0; j < kJoints; ++j) {
    // A non-finite target is skipped and the joint goes on tracking its last finite one.
    if (std::isfinite(target[j])) target_[j] = target[j];
    const double w = settings_.omega[j];
    const double a_lim = settings_.a_max[j];
    const double v_lim = settings_.v_max[j];
    const double a = std::clamp(w * w * (target_[j] - q_[j]) - 2.0 * w * v_[j], -a_lim, a_lim);
    const double v = std::clamp(v_[j] + a * dt, -v_lim, v_lim);
    // Taken from the clamped speed, so a_ is the acceleration really made: 0 once the speed limit
    // holds.
    a_[j] = (v - v_[j]) / dt;
    v_[j] = v;
    // Using the new speed, not the old one, keeps the integration stable at larger steps.
    q_[j] += v * dt;
  }
}

void JointPlant::place(std::size_t j, double q) {
  q_.at(j) = q;
  v_[j] = 0.0;
  a_[j] = 0.0;
}

}  // namespace plant
