// One line of a data log: entries 0 to 22 of a vector or of a port buffer's
// sequence, each as formatNumber writes it, separated by ", " and ended by a
// newline. The line is formatted whole into the caller's buffer before
// anything is written, so an entry missing from a sequence (the sequence's
// range-tested access throws) leaves nothing of the line behind.
#ifndef TABRIMON_LOG_LINE_H
#define TABRIMON_LOG_LINE_H

#include <cstddef>

#include "log_number.h"

namespace tabrimon {

constexpr unsigned kLogEntries = 23;
constexpr std::size_t kLogLineMax = kLogEntries * (kNumberTextMax + 2) + 1;

// Formats entries 0 to 22 of values into line and returns the line's length.
template <class Values>
std::size_t formatLogLine(char (&line)[kLogLineMax], const Values& values) {
  char* end = formatNumber(line, values[0]);
  for (unsigned i = 1; i < kLogEntries; ++i) {
    *end++ = ',';
    *end++ = ' ';
    end = formatNumber(end, values[i]);
  }
  *end++ = '\n';
  return static_cast<std::size_t>(end - line);
}

}  // namespace tabrimon

#endif
