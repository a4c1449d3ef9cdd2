// The verbs of the command line. Each add*() function adds its verbs as
// subcommands of the application, with their options and a callback that
// does the work when the verb is chosen. A verb reports trouble by throwing
// Failure.
#ifndef RTC_TOOL_VERBS_H
#define RTC_TOOL_VERBS_H

#include <string>

#include <CLI/CLI.hpp>

namespace rtctool {

struct Globals {
  std::string endpoint;  // ORB endpoint of the tool's own servants
};

void addLs(CLI::App& app, const Globals& globals);
void addCat(CLI::App& app, const Globals& globals);
void addConnect(CLI::App& app, const Globals& globals);  // connect, disconnect
// activate, deactivate, reset, state, tick, stats, exit
void addContextVerbs(CLI::App& app, const Globals& globals);
void addConf(CLI::App& app, const Globals& globals);
void addInject(CLI::App& app, const Globals& globals);
void addRecord(CLI::App& app, const Globals& globals);
void addReplay(CLI::App& app, const Globals& globals);
// mgr: remote managers (verb_mgr.cpp)
void addMgr(CLI::App& app, const Globals& globals);
// up, down, save: systems described in files (verb_system.cpp)
void addSystemVerbs(CLI::App& app, const Globals& globals);
// console: the live console in the browser (tools/console)
void addConsole(CLI::App& app, const Globals& globals);

}  // namespace rtctool

#endif
