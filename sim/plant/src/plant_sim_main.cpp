// plant-sim: plays the dynamics simulator for the controller. It starts
// its own manager with the PlantSim component on a periodic context at the
// step rate and waits until the component is activated from outside: the
// loop is brought up by a system file (rtc up scenarios/loop-<mode>.yaml),
// which connects the ports and activates the plant. The component's run
// (PlantSim.h) then finds the controller by name, activates it if asked,
// runs the steps, deactivates it again and writes the summary, and the
// program ends with the run. See --help for the options; every option can
// also stand in a config file (--config, "name = value" lines).
#include <signal.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include <CLI/CLI.hpp>
#include <peer/component.h>
#include <rtm/Manager.h>

#include "PlantOptions.h"
#include "PlantSim.h"
#include "plant/ControllerPath.h"
#include "plant/ManagerStart.h"
#include "tabrimon/install_dirs.h"

namespace {

std::atomic<bool> g_stop{false};

// Replaces the manager's own SIGINT and SIGTERM handling: a signal ends the
// run the normal way (deactivate, summary, shutdown).
void onSignal(int) { g_stop = true; }

// Waits until our component's run has begun (the system file activated
// it) and ended, or a signal came; then deactivates the component.
void runOwn(plant::PlantSim& sim) {
  RTC::ExecutionContextList_var own = sim.get_owned_contexts();
  RTC::ExecutionContext_var ec = RTC::ExecutionContext::_duplicate(own[0]);
  RTC::RTObject_var self = RTC::RTObject::_duplicate(sim.getObjRef());
  bool stopping = false;
  while (!sim.started() || !sim.finished()) {
    if (g_stop && !stopping) {
      if (!sim.started()) {
        std::cerr << "plant-sim: stopped before the loop was brought up" << std::endl;
        return;
      }
      sim.stop();
      stopping = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ec->get_component_state(self) == RTC::ACTIVE_STATE) ec->deactivate_component(self);
  while (ec->get_component_state(self) == RTC::ACTIVE_STATE) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int run(const plant::Options& o, const std::vector<std::string>& manager_options) {
  plant::checkOptions(o);
  // A scenario that cannot be read is refused before anything starts.
  if (!o.scenario.empty()) plant::Scenario::load(o.scenario);
  RTC::Manager* manager = plant::startManager("plant-sim", o.naming, "PeriodicExecutionContext",
                                              o.rate, manager_options, onSignal);
  plant::PlantSim::registerFactory(*manager);
  auto* sim = dynamic_cast<plant::PlantSim*>(manager->createComponent("PlantSim"));
  if (sim == nullptr)
    throw std::runtime_error("the middleware did not create the PlantSim component");

  int status = 0;
  try {
    sim->setOptions(o);
    // The controller must be there before the loop is brought up; so must
    // the naming service that the system file finds us in.
    RTC::RTObject_var controller = peer::awaitComponent(
        manager->getORB(), peer::parsePath(plant::controllerPath(o.naming, o.controller)), o.wait);
    runOwn(*sim);
    if (!sim->started() || !sim->failure().empty()) status = 1;
  } catch (const std::exception& e) {
    std::cerr << "plant-sim: " << e.what() << std::endl;
    status = 1;
  } catch (const CORBA::Exception& e) {
    std::cerr << "plant-sim: CORBA exception " << e._name() << std::endl;
    status = 1;
  }
  manager->shutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"plant-sim: plays the dynamics simulator for the controller"};
  plant::Options o;
  o.model = tabrimon::dataDir() + "/models/Tabrimon.urdf";
  std::vector<std::string> manager_options;
  app.set_version_flag("--version", "plant-sim " TABRIMON_VERSION);
  plant::addRunOptions(app, o);
  app.add_option("-o", manager_options,
                 "middleware option key:value for plant-sim's own manager, applied last; "
                 "'corba.endpoints:127.0.0.1:, unix:off' serves on TCP alone, "
                 "without the Unix-domain socket");
  CLI11_PARSE(app, argc, argv);
  o.scenario = tabrimon::dataFile(o.scenario, "scenarios", ".csv");

  try {
    return run(o, manager_options);
  } catch (const std::exception& e) {
    std::cerr << "plant-sim: " << e.what() << std::endl;
    return 1;
  }
}
