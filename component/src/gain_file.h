// Per-joint gains from the file "PDgain.dat" in the working directory: 46
// whitespace-separated numbers, the proportional and then the derivative
// gain of each joint from 0 to 22. readGainFile reads them through the given
// stream, which it leaves closed. A gain that the file does not supply is 0.
// A missing file is reported as "PDgain.dat not found", and a file that
// supplies fewer than 46 numbers (unreadable, short or malformed) by one
// line saying how many gains were read; both on standard error. Only a
// regular file of at most kMaxGainFileBytes is read; anything else (a FIFO,
// a link to a device) is reported by one line and leaves every gain 0.
#ifndef TABRIMON_GAIN_FILE_H
#define TABRIMON_GAIN_FILE_H

#include <fstream>

namespace tabrimon {

constexpr int kGainJoints = 23;
constexpr long kMaxGainFileBytes = 64 * 1024;

// pgain and dgain each hold kGainJoints entries.
void readGainFile(std::ifstream& stream, double* pgain, double* dgain);

}  // namespace tabrimon

#endif
