// Scenario is an operator trajectory: the reference that the operator sends
// to the controller's q_arm_ref_in over time, read from a CSV file.
//
// File format (one row per key frame):
//   # comment lines start with '#'
//   #@ force <joint> <from_s> <until_s> <angle_rad>
//   t,base_x,base_y,base_th,op3,pair,op5,arm1_1,...,arm1_7,arm2_1,...,arm2_7,single,op21,op22
//   0,0,0,0,...
// The header row names 24 columns; every data row holds the time in seconds
// and the 23 entries of the operator layout (base pose x, y, heading in
// entries 0 to 2, joint angles in degrees in entries 4 and 6 to 20). Times
// never decrease. Between two rows the reference moves linearly; two rows
// with the same time make a jump, the later row holding from that time on;
// before the first row the first holds, after the last row the last holds.
//
// A "#@ force" line is meant for the plant, not the controller: from from_s
// until until_s an outside force holds that joint at the angle given (in
// radians, the joint layout), for instance beyond the range the controller
// accepts.
#ifndef PLANT_SCENARIO_H
#define PLANT_SCENARIO_H

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace plant {

constexpr std::size_t kOperatorEntries = 23;
using OperatorVector = std::array<double, kOperatorEntries>;

struct Force {
  std::size_t joint;
  double from;
  double until;
  double angle;
};

class Scenario {
 public:
  // Throws std::runtime_error naming the file, the line and what is wrong.
  static Scenario load(const std::string& path);
  // The same from text; name stands for the file in messages.
  static Scenario parse(const std::string& text, const std::string& name);

  // The reference at time t (seconds); allocates nothing.
  void sample(double t, OperatorVector& out) const;

  // Time of the last row: from then on the reference stands still.
  double duration() const { return times_.back(); }
  const std::vector<Force>& forces() const { return forces_; }

 private:
  std::vector<double> times_;
  std::vector<OperatorVector> rows_;
  std::vector<Force> forces_;
};

}  // namespace plant

#endif
