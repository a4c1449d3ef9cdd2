/*
 * Reads the text line by line and gathers complaints as it goes, throwing only at the end, so a
 * caller gets either the whole table or one Failure that names all the malformed lines.
 */
#include "replay_table.h"

#include <peer/failure.h>
#include <peer/numbers.h>

namespace rtctool {

std::vector<ReplayLine> readReplayTable(std::istream& in, const std::string& fileName) {
  std::vector<ReplayLine> lines;
  std::string errors;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    auto bad = [&](const std::string& why) {
      if (!errors.empty()) errors += '\n';
      errors += fileName + ":" + std::to_string(number) + ": " + why;
    };
    // Exactly one ';' passes: "1,2;3" is split after the 2, while "1,2" and "1;2;3" are both
    // refused and the loop goes on with the next line.
    std::string::size_type semi = text.find(';');
    if (semi == std::string::npos || text.find(';', semi + 1) != std::string::npos) {
      bad("expected two comma lists divided by one ';' (q_arm_ref_in;q_cur_in)");
      continue;
    }
    ReplayLine line;
    line.number = number;
    std::string why;
    if (!peer::parseNumberList(text.substr(0, semi), line.armRef, why)) {
      bad("q_arm_ref_in: " + why);
      continue;
    }
    if (!peer::parseNumberList(text.substr(semi + 1), line.cur, why)) {
      bad("q_cur_in: " + why);
      continue;
    }
    lines.push_back(std::move(line));
  }
  if (!errors.empty()) throw peer::Failure(errors);
  return lines;
}

}  // namespace rtctool
