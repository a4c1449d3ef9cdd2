// ref-player: plays a scenario into the controller's q_arm_ref_in beside a
// free-running controller. It finds the controller by name in the naming
// service, waits until its out-port is connected to q_arm_ref_in from
// outside (rtc up of scenarios/loop-free.yaml) and until the controller is
// active (so that the scenario's time starts with the controller's cycles),
// then sends one reference sample per pass of its own periodic context until
// the run ends (--duration, or SIGINT / SIGTERM).
#include <signal.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include <CLI/CLI.hpp>
#include <rtm/Manager.h>

#include "RefPlayer.h"
#include "plant/ManagerStart.h"
#include <peer/component.h>

#include "plant/ControllerPath.h"
#include "tabrimon/install_dirs.h"

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

struct Options {
  std::string naming = "127.0.0.1:2809";
  std::string controller = "Tabrimon_controller0";
  double wait = 10.0;
  std::string scenario;
  double rate = 1000.0;
  double duration = 0.0;
  bool loop = false;
  bool no_sync = false;
  std::vector<std::string> manager_options;
};

// Until `done` holds, a signal came (false) or timeout_s passed (Failure
// saying what did not happen).
template <class Done>
bool waitUntil(Done done, double timeout_s, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (!done()) {
    if (g_stop) return false;
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error(what + " within " + std::to_string(timeout_s) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int run(const Options& o) {
  const plant::Scenario scenario = plant::Scenario::load(o.scenario);

  RTC::Manager* manager = plant::startManager("ref-player", o.naming, "PeriodicExecutionContext",
                                              o.rate, o.manager_options, onSignal);
  plant::RefPlayer::registerFactory(*manager);
  auto* player = dynamic_cast<plant::RefPlayer*>(manager->createComponent("RefPlayer"));
  if (player == nullptr)
    throw std::runtime_error("the middleware did not create the RefPlayer component");

  int status = 0;
  try {
    const std::string path = plant::controllerPath(o.naming, o.controller);
    RTC::RTObject_var found =
        peer::awaitComponent(manager->getORB(), peer::parsePath(path), o.wait);
    peer::Context controller = peer::Component(found.in(), path).context(0);
    player->setup(&scenario, 1.0 / o.rate, o.loop);
    RTC::PortService_var port = player->port();
    bool go = waitUntil(
        [&] {
          RTC::ConnectorProfileList_var connectors = port->get_connector_profiles();
          return connectors->length() > 0;
        },
        o.wait, "q_arm_ref_out was not connected (rtc up of the loop's system file)");
    if (go && !o.no_sync) {
      go = waitUntil([&] { return controller.state() == RTC::ACTIVE_STATE; }, o.wait,
                     path + " did not become active");
    }
    RTC::ExecutionContextList_var own = player->get_owned_contexts();
    if (!go) throw std::runtime_error("stopped before the run began");
    RTC::RTObject_var self = RTC::RTObject::_duplicate(player->getObjRef());
    own[0]->activate_component(self);
    const auto start = std::chrono::steady_clock::now();
    while (!g_stop) {
      if (o.duration > 0 &&
          std::chrono::steady_clock::now() - start > std::chrono::duration<double>(o.duration)) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    own[0]->deactivate_component(self);
    std::cout << "ref-player: sent " << player->sent() << " samples of " << o.scenario << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "ref-player: " << e.what() << std::endl;
    status = 1;
  } catch (const CORBA::Exception& e) {
    std::cerr << "ref-player: CORBA exception " << e._name() << std::endl;
    status = 1;
  }
  manager->shutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"ref-player: plays an operator trajectory into the controller's q_arm_ref_in"};
  Options o;
  app.set_version_flag("--version", "ref-player " TABRIMON_VERSION);
  app.add_option(
         "--scenario", o.scenario,
         "scenario CSV (operator layout, degrees), or the name of one in the scenarios folder")
      ->required();
  app.add_option("--naming", o.naming, "naming service host:port")->capture_default_str();
  app.add_option("--controller", o.controller,
                 "the controller's instance name (under this host's context), naming path, "
                 "or whole path /host:port/...")
      ->capture_default_str();
  // A rate beyond the range turns the player's context into a busy loop
  // that starves the rest of the program (its --duration and signals).
  app.add_option("--wait", o.wait,
                 "seconds to wait for the controller to appear, the out-port to be "
                 "connected and the controller to become active")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 3600.0));
  app.add_option("--rate", o.rate, "samples per second")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 100000.0));
  app.add_option("--duration", o.duration, "seconds to play (default: until stopped)")
      ->check(CLI::Range(0.0, 1e7));
  app.add_flag("--loop", o.loop, "start the scenario over after its last row");
  app.add_flag("--no-sync", o.no_sync,
               "start at once instead of waiting for the controller to be active");
  app.add_option("-o", o.manager_options,
                 "middleware option key:value for the player's own manager");
  CLI11_PARSE(app, argc, argv);
  o.scenario = tabrimon::dataFile(o.scenario, "scenarios", ".csv");
  try {
    return run(o);
  } catch (const std::exception& e) {
    std::cerr << "ref-player: " << e.what() << std::endl;
    return 1;
  }
}
