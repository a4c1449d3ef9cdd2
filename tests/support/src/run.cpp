/*
 * Runs a program under a time limit, collecting its exit code and output, and splits text into
 * lines for checks.
 */
#include "testsupport/run.h"

#include <sstream>

namespace testsupport {

RunResult runToEnd(const std::vector<std::string>& argv, double timeout_s,
                   const ProcessOptions& options) {
  Process proc(argv, options);
  RunResult result;
  int status = proc.wait(timeout_s);
  if (status == -1) {
    result.timedOut = true;
    // stop() supplies a status in place of the -1, which stands for a timeout here.
    status = proc.stop();
  }
  result.status = exitCode(status);
  result.out = proc.out();
  result.err = proc.err();
  return result;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

}  // namespace testsupport
