// The manager's built-in configuration: key/value pairs ending with an empty
// key, stored as default values under everything else. Differences from
// the older middleware defaults: logging is off unless logger.enable is YES,
// a manager does not shut itself down on a timer (manager.shutdown_auto NO),
// and it does shut down when its last component is deleted
// (manager.shutdown_on_nortcs YES). One key is new: exec_cxt.periodic.priority
// (50), the SCHED_FIFO priority of the periodic context's thread, 0 for
// ordinary scheduling (see PeriodicExecutionContext.h).
#ifndef RTM_DEFAULTCONFIGURATION_H
#define RTM_DEFAULTCONFIGURATION_H

namespace RTC {

extern const char* default_config[];

}  // namespace RTC

#endif
