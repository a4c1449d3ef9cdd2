// The input of a replay: one line per cycle, each line two comma lists of
// numbers divided by ';', the q_arm_ref_in sample and then the q_cur_in
// sample. Either list may have any length, none included; nan, -nan, inf
// and -inf are numbers. A line ending in "\r\n" is read as if it ended in
// "\n". Every line that does not have this shape is malformed, a blank line
// too.
#ifndef RTC_TOOL_REPLAY_TABLE_H
#define RTC_TOOL_REPLAY_TABLE_H

#include <istream>
#include <string>
#include <vector>

namespace rtctool {

struct ReplayLine {
  int number = 0;  // from 1, in the file
  std::vector<double> armRef;
  std::vector<double> cur;
};

// Reads the whole table. Malformed lines are a Failure whose message names
// each of them ("<file>:<line>: <what is wrong>"), one per line of text.
std::vector<ReplayLine> readReplayTable(std::istream& in, const std::string& fileName);

}  // namespace rtctool

#endif
