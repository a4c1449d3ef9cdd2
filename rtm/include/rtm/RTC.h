// Common definitions of the middleware: the IDL types of the component
// model, the export macro and the properties alias.
#ifndef RTM_RTC_H
#define RTM_RTC_H

#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/SDOPackageSkel.h>
#include <rtm/idl/RTCSkel.h>
#include <rtm/idl/OpenRTMSkel.h>
#include <rtm/idl/DataPortSkel.h>
#include <coil/Properties.h>

#ifndef DLL_EXPORT
#define DLL_EXPORT
#endif

namespace RTC {
typedef coil::Properties Properties;
}

#endif
