/*
 * Leaves the pace to the caller: one tick() makes one runPass().
 */
#include <rtm/OpenHRPExecutionContext.h>

namespace RTC {

OpenHRPExecutionContext::OpenHRPExecutionContext() {}

OpenHRPExecutionContext::~OpenHRPExecutionContext() {}

void OpenHRPExecutionContext::tick() { runPass(); }

}  // namespace RTC
