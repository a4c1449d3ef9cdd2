/*
 * Builds the manager's settings as command-line words, initialises it, swaps the signal handlers,
 * activates it and lets it run in the background. The returned pointer is the library's single
 * manager, which the caller must not delete.
 */
#include "plant/ManagerStart.h"

#include <signal.h>

namespace plant {

RTC::Manager* startManager(const char* program, const std::string& naming,
                           const std::string& context_type, double rate,
                           const std::vector<std::string>& manager_options,
                           void (*on_signal)(int)) {
  std::vector<std::string> args = {program,
                                   "-o",
                                   "corba.nameservers:" + naming,
                                   "-o",
                                   "corba.endpoints:127.0.0.1:",
                                   "-o",
                                   "naming.formats:%h.host_cxt/%n.rtc",
                                   "-o",
                                   "logger.enable:NO",
                                   "-o",
                                   "manager.shutdown_auto:NO",
                                   "-o",
                                   "exec_cxt.periodic.type:" + context_type,
                                   "-o",
                                   "exec_cxt.periodic.rate:" + std::to_string(rate)};
  for (const std::string& m : manager_options) args.insert(args.end(), {"-o", m});
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so args must not change between here and the
  // end of init.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // The count leaves out the closing null pointer, as for main(): 15 without further options.
  RTC::Manager* manager = RTC::Manager::init(static_cast<int>(args.size()), argv.data());

  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  // Done after init, since init would otherwise put the manager's own handlers over these.
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  manager->activateManager();
  manager->runManager(true);
  return manager;
}

}  // namespace plant
