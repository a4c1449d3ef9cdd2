/*
 * Checks the console's options, puts its parts together and runs it until a stop signal. Files,
 * address, token, port, model and systems folder are checked in turn, each failure printing a
 * message and returning 1 before the ORB exists. The server is created early, to claim its port,
 * but starts only after the watch, actions and plots are attached. It is also stopped before run()
 * returns.
 */
#include "console.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <boost/asio/ip/address.hpp>

#include "actions.h"
#include "joint_names.h"
#include "orb.h"
#include "plot_hub.h"
#include "robot_model.h"
#include "server.h"
#include "static_files.h"
#include "stop_signal.h"
#include "system_files.h"
#include "system_watch.h"
#include "workers.h"

namespace console {

namespace {
// The size of the one pool that the plot hub and the server share.
constexpr int kWorkers = 6;
}

int run(const Options& o) {
  StaticFiles files(o.root.empty() ? defaultConsoleRoot() : o.root);
  const std::string missing = files.missing();
  if (!missing.empty()) {
    std::cerr << "rtc console: the console's files are missing: " << missing
              << "(scripts/install-deps.sh installs the page's libraries)" << std::endl;
    return 1;
  }
  boost::system::error_code bad;
  boost::asio::ip::make_address(o.bind, bad);
  if (bad) {
    std::cerr << "rtc console: --bind " << o.bind << " is not an IP address" << std::endl;
    return 1;
  }
  // A token given in the environment survives a restart of the console, so
  // that open pages reconnect to the new one.
  const char* given = std::getenv(kTokenVariable);
  // Unset and empty are treated alike: the check is skipped, and Access makes a token of its own
  // when it is given an empty one.
  const std::string token = given != nullptr ? given : "";
  if (!token.empty() &&
      (token.size() < 32 || token.find_first_not_of("0123456789abcdef") != std::string::npos)) {
    std::cerr << "rtc console: " << kTokenVariable
              << " must be at least 32 lower-case hex digits (128 bits)" << std::endl;
    return 1;
  }
  std::unique_ptr<Server> server;
  try {
    server = std::make_unique<Server>(o.bind, o.port, o.allowHosts, files, token);
  } catch (const boost::system::system_error& e) {
    // Port 0 leaves the choice of port to the server, so the message names the range instead of
    // one port.
    if (o.port != 0) {
      std::cerr << "rtc console: port " << o.port << " on " << o.bind << " is taken ("
                << e.code().message() << ")" << std::endl;
    } else {
      std::cerr << "rtc console: no free port in 8080-8179 on " << o.bind << std::endl;
    }
    return 1;
  }
  // The robot of the 3D view: a model named on the command line must be
  // read; without one the view says why the installation's is missing.
  const std::string modelFile = o.model.empty() ? defaultRobotFile() : o.model;
  nlohmann::json robot;
  const std::string modelError = readRobot(modelFile, robot);
  if (!modelError.empty()) {
    std::cerr << "rtc console: the robot model " << modelError << std::endl;
    // Only a model the user named is fatal; otherwise the error takes the robot's place in what
    // the page receives.
    if (!o.model.empty()) return 1;
    robot = {{"error", modelError}};
  }
  std::error_code noFolder;
  // With an error code, a missing folder gives false instead of an exception.
  if (!std::filesystem::is_directory(o.systems, noFolder)) {
    std::cerr << "rtc console: --systems " << o.systems << " is not a folder" << std::endl;
    return 1;
  }
  std::vector<std::string> naming = o.naming;
  if (naming.empty()) naming.push_back("127.0.0.1:2809");

  rtctool::StopSignal stop;
  rtctool::Orb orb(o.endpoint.empty() ? rtctool::Orb::kDefaultEndpoint : o.endpoint);
  Workers workers(kWorkers);
  SystemWatch watch(orb.orb(), naming);
  // The watch gets every naming service, but system files only the first, so the order of the
  // options matters.
  SystemFiles systems(orb.orb(), o.systems, naming.front());
  Actions actions(orb.orb(), watch, o.readOnly, systems);
  PlotHub plots(orb.orb(), orb.poa(), workers, *server);
  // The server holds on to objects declared after it, which are destroyed before it when run()
  // returns; hence the stop() at the end.
  server->attach(watch, actions, plots, workers);
  server->setFacts({{"read_only", o.readOnly}, {"joints", jointNames(modelFile)}});
  server->setRobot(robot.dump());
  server->start();

  // Only this line goes to standard output, so a script can read the URL from there. The port
  // comes from the server because o.port may be 0.
  std::cout << "console: http://" << o.bind << ":" << server->port()
            << "/?token=" << server->access().token() << std::endl;
  if (o.bind != "127.0.0.1" && o.bind != "::1") {
    std::cerr << "rtc console: warning: listening on " << o.bind
              << ", reachable from other machines; the token is still needed" << std::endl;
  }
  if (o.readOnly) std::cerr << "rtc console: read-only: every change is refused" << std::endl;
  std::cerr << "rtc console: system files of " << systems.folder() << std::endl;
  for (const std::string& n : naming) std::cerr << "rtc console: naming service " << n << std::endl;

  // Nothing is done here between sleeps; the loop ends when sleep() reports the stop signal.
  while (!stop.sleep(1.0)) {
  }
  std::cerr << "rtc console: stopping" << std::endl;
  server->stop();
  return 0;
}

}  // namespace console
