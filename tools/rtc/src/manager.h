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
using peer::refusal;
using peer::resolveManager;

// "rtc cat" of a manager: master or slave, its profile and its components.
void printManager(const ManagerRef& mgr);

}  // namespace rtctool

#endif
