#include <rtm/DefaultConfiguration.h>

namespace RTC {

// clang-format off
const char* default_config[] = {
    "config.version",                     "1.0.2",
    "openrtm.version",                    "1.0.2",
    "manager.name",                       "manager",
    "manager.instance_name",              "manager",
    "manager.naming_formats",             "%h.host_cxt/%n.mgr",
    "manager.modules.load_path",          "./",
    "manager.modules.abs_path_allowed",   "YES",
    "manager.is_master",                  "NO",
    "manager.corba_servant",              "YES",
    "manager.shutdown_on_nortcs",         "YES",
    "manager.shutdown_auto",              "NO",
    "manager.refstring_path",             "/var/log/rtcmanager.ref",
    "corba.id",                           "omniORB",
    "corba.nameservers",                  "localhost",
    "corba.master_manager",               "localhost:2810",
    "corba.nameservice.replace_endpoint", "NO",
    "naming.enable",                      "YES",
    "naming.type",                        "corba",
    "naming.formats",                     "%h.host_cxt/%n.rtc",
    "naming.update.enable",               "YES",
    "naming.update.interval",             "10.0",
    "naming.update.rebind",               "NO",
    "timer.enable",                       "YES",
    "timer.tick",                         "0.1",
    "logger.enable",                      "NO",
    "logger.file_name",                   "./rtc%p.log",
    "logger.date_format",                 "%b %d %H:%M:%S",
    "logger.log_level",                   "INFO",
    "logger.stream_lock",                 "NO",
    "exec_cxt.periodic.type",             "PeriodicExecutionContext",
    "exec_cxt.periodic.rate",             "1000",
    "exec_cxt.periodic.priority",         "50",
    "exec_cxt.evdriven.type",             "EventDrivenExecutionContext",
    "",                                   ""};
// clang-format on

}  // namespace RTC
