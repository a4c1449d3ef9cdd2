#include "gain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>

namespace tabrimon {
namespace {

const char kGainFileName[] = "PDgain.dat";
constexpr int kGainCount = 2 * kGainJoints;

// What keeps the gain file from being read, or "". Only a regular file of a
// bounded size is read: a FIFO would block the open, a device like
// /dev/zero would never end. The open itself cannot block.
std::string gainFileProblem() {
  const int fd = ::open(kGainFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return "cannot be opened";
  }
  struct stat st;
  std::string problem;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = "is not a regular file";
  } else if (st.st_size > kMaxGainFileBytes) {
    problem = "is larger than " + std::to_string(kMaxGainFileBytes) + " bytes";
  }
  ::close(fd);
  return problem;
}

}  // namespace

void readGainFile(std::ifstream& stream, double* pgain, double* dgain) {
  std::fill(pgain, pgain + kGainJoints, 0.0);
  std::fill(dgain, dgain + kGainJoints, 0.0);
  if (::access(kGainFileName, F_OK) != 0) {
    std::cerr << kGainFileName << " not found" << std::endl;
    return;
  }

  const std::string problem = gainFileProblem();
  if (!problem.empty()) {
    std::cerr << kGainFileName << " " << problem << "; the gains are 0" << std::endl;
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
