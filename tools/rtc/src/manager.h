// Managers on the command line: found through the peer library
// (peer/manager.h), printed for "rtc cat", and their refusals put in words.
#ifndef RTC_TOOL_MANAGER_H
#define RTC_TOOL_MANAGER_H

#include <string>

#include <rtm/idl/ManagerSkel.h>

#include <peer/manager.h>

namespace rtctool {

using peer::componentPath;
using peer::ManagerRef;
using peer::resolveManager;

// "rtc cat" of a manager: master or slave, its profile and its components.
void printManager(const ManagerRef& mgr);

// The name of a return code and what it means for the operation.
std::string refusal(const std::string& call, RTC::ReturnCode_t rc);

}  // namespace rtctool

#endif
