/*
 * Reads whitespace-separated gains, P before D, joint by joint from 0; numbers after the last pair
 * are ignored.
 */
#include "plant/GainFile.h"

#include <fstream>
#include <stdexcept>

namespace plant {

Gains readGainFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot open the gain file");
  Gains g{};
  for (std::size_t j = 0; j < kJoints; ++j) {
    // The message counts numbers from 1: joint 3 needs numbers 7 and 8.
    if (!(in >> g.p[j] >> g.d[j])) {
      throw std::runtime_error(path + ": the gains of joint " + std::to_string(j) + " (numbers " +
                               std::to_string(2 * j + 1) + " and " + std::to_string(2 * j + 2) +
                               ") are missing or not numbers");
    }
  }
  return g;
}

}  // namespace plant
