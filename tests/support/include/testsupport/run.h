// A program run to its end, as the tests run our command-line programs:
// its exit status and everything it wrote. Also lines(), which splits such
// output into its lines. Valid C++14, for the component's tests.
#ifndef TESTSUPPORT_RUN_H
#define TESTSUPPORT_RUN_H

#include <string>
#include <vector>

#include "testsupport/process.h"

namespace testsupport {

struct RunResult {
  int status = -1;  // the exit code; -1 when the program did not exit by itself
  std::string out;
  std::string err;
  bool timedOut = false;  // it was still running after the time allowed, and was stopped
};

// Starts argv and waits up to timeout_s for its end; a program still
// running then is stopped (SIGTERM, then SIGKILL).
RunResult runToEnd(const std::vector<std::string>& argv, double timeout_s,
                   const ProcessOptions& options = {});

// The lines of text, without their line ends; a last line without one
// counts too.
std::vector<std::string> lines(const std::string& text);

}  // namespace testsupport

#endif
