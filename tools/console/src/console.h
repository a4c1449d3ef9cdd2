// rtc console: the running system in the browser. run() starts the server
// (see server.h), the system watch, the plots and the workers on one ORB,
// prints "console: http://ADDR:PORT/?token=TOKEN" as the first line of
// standard output, and serves until SIGINT or SIGTERM.
#ifndef CONSOLE_CONSOLE_H
#define CONSOLE_CONSOLE_H

#include <string>
#include <vector>

namespace console {

struct Options {
  std::vector<std::string> naming;  // "host:port"; 127.0.0.1:2809 when empty
  int port = 0;                     // 0: 8080 or the next free one
  std::string bind = "127.0.0.1";
  bool readOnly = false;
  std::vector<std::string> allowHosts;
  std::string root;           // the console's files; "" for the installation's
  std::string endpoint;       // the ORB endpoint of the console's own receivers
  std::string model;          // the robot's URDF; "" for the installation's
  std::string systems = ".";  // the folder of the system files the page opens and saves
};

// The environment variable that gives the token instead of a new random
// one (at least 32 hex digits), for a console restarted under open pages.
constexpr const char* kTokenVariable = "TABRIMON_CONSOLE_TOKEN";

// Returns the exit status (1 when the port is taken or the files are missing).
int run(const Options& options);

}  // namespace console

#endif
