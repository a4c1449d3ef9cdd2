// Reads the controller's gain file (PDgain.dat): 46 numbers separated by any
// whitespace, a (proportional, derivative) pair for each joint 0 to 22 in
// order. The plant needs the proportional gains of the drive joints to turn
// the controller's drive outputs back into base motion.
#ifndef PLANT_GAINFILE_H
#define PLANT_GAINFILE_H

#include <string>

#include "plant/JointPlant.h"

namespace plant {

struct Gains {
  JointVector p;
  JointVector d;
};

// Throws std::runtime_error naming the file and the first missing or
// malformed number.
Gains readGainFile(const std::string& path);

}  // namespace plant

#endif
