// Starting the middleware manager of plant-sim and the player: both serve
// on loopback, register in the naming service at `naming` ("host:port")
// under <host>.host_cxt/<name>.rtc, log nothing, and stay up when their
// component goes; `on_signal` replaces the manager's own handling of SIGINT
// and SIGTERM, so that the program can stop its run loop first.
#ifndef PLANT_MANAGER_START_H
#define PLANT_MANAGER_START_H

#include <string>
#include <vector>

#include <rtm/Manager.h>

namespace plant {

// Initialises, activates and runs (in the background) the process's manager
// with `context_type` at `rate` Hz; `manager_options` are further "key:value"
// settings, applied last.
RTC::Manager* startManager(const char* program, const std::string& naming,
                           const std::string& context_type, double rate,
                           const std::vector<std::string>& manager_options, void (*on_signal)(int));

}  // namespace plant

#endif
