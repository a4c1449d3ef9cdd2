// The probe component (probe_component.h) as a loadable module.
#include <rtm/Manager.h>

#include "../probe_component.h"

extern "C" {
DLL_EXPORT void TestProbeInit(RTC::Manager* manager);
}

void TestProbeInit(RTC::Manager* manager) { probe::registerProbe(manager); }
