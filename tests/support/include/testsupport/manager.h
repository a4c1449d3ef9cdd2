// The process's own manager, for tests that host components in the test
// process. Valid C++14, for the component's tests.
#ifndef TESTSUPPORT_MANAGER_H
#define TESTSUPPORT_MANAGER_H

#include <string>
#include <vector>

#include <rtm/Manager.h>

namespace testsupport {

// Initialises the process's manager as a program started with the command
// line {program, args...} would be, and activates it; with run, the manager
// also runs on threads of its own (runManager(true)). Without run, the ORB
// still serves from its own threads once the POA manager is active.
RTC::Manager* startManager(const std::string& program, const std::vector<std::string>& args,
                           bool run);

}  // namespace testsupport

#endif
