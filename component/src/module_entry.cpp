/*
 * Makes the controller known to the OpenRTM manager: the init function turns the key/value table
 * into a profile and registers it with the functions that create and delete instances.
 */
#include "Tabrimon_controller.h"

namespace {

// The component's profile: key/value pairs, ended by an empty key.
// clang-format off
const char* component_spec[] = {
    "implementation_id", "Tabrimon_controller",
    "type_name",         "Tabrimon_controller",
    "description",       "Tabrimon controller",
    "version",           "1.0.0",
    "vendor",            "dreska",
    "category",          "Category",
    "activity_type",     "PERIODIC",
    "kind",              "DataFlowComponent",
    "max_instance",      "0",
    "language",          "C++",
    "lang_type",         "compile",
    ""};
// clang-format on

}  // namespace

// C linkage keeps this name unmangled, so a module loader can look it up by its exact spelling.
extern "C" void Tabrimon_controllerInit(RTC::Manager* manager) {
  // No length is passed, so pairs must be added before the table's end marker.
  coil::Properties profile(component_spec);
  manager->registerFactory(profile, RTC::Create<Tabrimon_controller>,
                           RTC::Delete<Tabrimon_controller>);
}
