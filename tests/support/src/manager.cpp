/*
 * Builds a writable argument vector from the given strings and starts the manager with it in the
 * calling process.
 */
#include "testsupport/manager.h"

namespace testsupport {

RTC::Manager* startManager(const std::string& program, const std::vector<std::string>& args,
                           bool run) {
  std::vector<std::string> line = {program};
  line.insert(line.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of line, so line must not change from here on.
  for (std::string& a : line) argv.push_back(&a[0]);
  RTC::Manager* manager = RTC::Manager::init(static_cast<int>(argv.size()), argv.data());
  manager->activateManager();
  if (run) manager->runManager(true);
  return manager;
}

}  // namespace testsupport
