#include "gain_file.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace tabrimon {
namespace {

const char kGainFileName[] = "PDgain.dat";
constexpr int kGainCount = 2 * kGainJoints;

}  // namespace

void readGainFile(std::ifstream& stream, double* pgain, double* dgain) {
  std::fill(pgain, pgain + kGainJoints, 0.0);
  std::fill(dgain, dgain + kGainJoints, 0.0);
  if (::access(kGainFileName, F_OK) != 0) {
    std::cerr << kGainFileName << " not found" << std::endl;
    return;
  }

  // The numbers alternate: joint i's proportional gain is number 2i, its
  // derivative gain number 2i + 1. Reading stops at the first number that is
  // missing or malformed.
  stream.open(kGainFileName);
  int count = 0;
  double gain = 0.0;
  while (count < kGainCount && stream >> gain) {
    (count % 2 == 0 ? pgain : dgain)[count / 2] = gain;
    ++count;
  }
  stream.close();
  if (count < kGainCount) {
    std::cerr << kGainFileName << ": read " << count << " of " << kGainCount
              << " gains; the other gains are 0" << std::endl;
  }
}

}  // namespace tabrimon
