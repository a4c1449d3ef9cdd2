// plant-sim: plays the dynamics simulator for the controller. It starts
// its own manager with the PlantSim component on a periodic context at the
// step rate, connects its ports to the controller's (unless --wired: then
// the loop is connected from outside), activates the component, whose run
// (PlantSim.h) finds the controller by name, activates it if asked, runs
// the steps, deactivates it again and writes the summary, and ends when
// the run has ended. See --help for the options; every option can also
// stand in a config file (--config, "name = value" lines).
#include <signal.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include <CLI/CLI.hpp>
#include <peer/component.h>
#include <rtm/Manager.h>

#include "PlantOptions.h"
#include "PlantSim.h"
#include "plant/ManagerStart.h"
#include "tabrimon/install_dirs.h"

namespace {

std::atomic<bool> g_stop{false};

// Replaces the manager's own SIGINT and SIGTERM handling: a signal ends the
// run the normal way (deactivate, summary, shutdown).
void onSignal(int) { g_stop = true; }

// What only the program has: how its loop is wired, and its own manager.
struct ProgramOptions {
  bool wired = false;
  bool all_ports = false;
  bool no_images = false;
  std::vector<std::string> manager_options;
};

// The controller's ports and ours, as plant-sim connects them. Our small
// in-ports get a long buffer, so that a late step of ours loses no sample.
struct Link {
  const char* ours;
  const char* theirs;
  const char* subscription;
  double push_rate;
  int buffer_length;
};
constexpr int kLongBuffer = 1024;
const Link kLoopLinks[] = {{"q_cur_out", "q_cur_in", "flush", 0, 0},
                           {"q_ref_in", "q_ref_out", "flush", 0, kLongBuffer}};
const Link kReferenceLink = {"q_arm_ref_out", "q_arm_ref_in", "flush", 0, 0};
// The rest, for runs with every port connected. The camera image (2.4 MB a
// sample) goes at a viewer's rate, not at the controller's.
const Link kOtherLinks[] = {{"dq_ref_in", "dq_ref_out", "flush", 0, kLongBuffer},
                            {"ddq_ref_in", "ddq_ref_out", "flush", 0, kLongBuffer},
                            {"q_cur_report_in", "q_cur_out", "flush", 0, kLongBuffer},
                            {"q_hand_cur_in", "q_hand_cur_out", "flush", 0, kLongBuffer},
                            {"q_camera_in", "q_camera_out", "flush", 0, kLongBuffer},
                            {"image_in", "image_out", "periodic", 10, 0},
                            {"q_hand_ref_out", "q_hand_ref_in", "flush", 0, 0},
                            {"dq_odv_ref_out", "dq_odv_ref_in", "flush", 0, 0},
                            {"image_out", "image_in", "flush", 0, 0}};

void connect(plant::PlantSim& sim, plant::Peer& controller, const plant::Options& o,
             const ProgramOptions& p) {
  peer::Component self(sim.getObjRef(), "plant-sim");
  auto connect = [&](const Link& l) {
    RTC::PortService_var ours = self.port(l.ours).ref;
    controller.connect(ours, l.theirs, l.subscription, l.push_rate, l.buffer_length);
  };
  // --wired: the loop is connected from outside; wait for it instead.
  auto link = [&](const Link& l) {
    RTC::PortService_var ours = self.port(l.ours).ref;
    if (!p.wired) {
      connect(l);
    } else if (!plant::waitConnected(ours, o.wait)) {
      throw std::runtime_error(std::string("port ") + l.ours + " was not connected within " +
                               std::to_string(o.wait) + " s");
    }
  };
  for (const Link& l : kLoopLinks) link(l);
  if (o.play) link(kReferenceLink);
  if (p.all_ports) {
    for (const Link& l : kOtherLinks) {
      if (!p.no_images || std::string(l.ours).find("image") == std::string::npos) connect(l);
    }
  }
}

// Activates our component, waits for its run to end (a signal ends it
// early), deactivates it again.
void runOwn(plant::PlantSim& sim) {
  RTC::ExecutionContextList_var own = sim.get_owned_contexts();
  RTC::ExecutionContext_var ec = RTC::ExecutionContext::_duplicate(own[0]);
  RTC::RTObject_var self = RTC::RTObject::_duplicate(sim.getObjRef());
  if (ec->activate_component(self) != RTC::RTC_OK) {
    throw std::runtime_error("the PlantSim component could not be activated");
  }
  while (!sim.started()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bool stopping = false;
  while (!sim.finished()) {
    if (g_stop && !stopping) {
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

int run(const plant::Options& o, const ProgramOptions& p) {
  plant::checkOptions(o);
  // A scenario that cannot be read is refused before anything starts.
  if (!o.scenario.empty()) plant::Scenario::load(o.scenario);
  RTC::Manager* manager = plant::startManager("plant-sim", o.naming, "PeriodicExecutionContext",
                                              o.rate, p.manager_options, onSignal);
  plant::PlantSim::registerFactory(*manager);
  auto* sim = dynamic_cast<plant::PlantSim*>(manager->createComponent("PlantSim"));
  if (sim == nullptr)
    throw std::runtime_error("the middleware did not create the PlantSim component");

  int status = 0;
  try {
    sim->setOptions(o);
    {
      plant::Peer controller(manager->getORB(), o.naming, o.controller, o.wait);
      connect(*sim, controller, o, p);
    }
    runOwn(*sim);
    if (!sim->failure().empty()) status = 1;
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
  ProgramOptions p;
  app.set_version_flag("--version", "plant-sim " TABRIMON_VERSION);
  plant::addRunOptions(app, o);
  app.add_flag("--wired", p.wired,
               "the loop's ports are connected from outside (rtc up): wait for that, up to --wait");
  app.add_flag("--all-ports", p.all_ports,
               "connect every port of the controller, not only the loop");
  app.add_flag("--no-images", p.no_images,
               "with --all-ports, leave the two camera image ports out");
  app.add_option("-o", p.manager_options,
                 "middleware option key:value for plant-sim's own manager, applied last; "
                 "'corba.endpoints:127.0.0.1:, unix:off' serves on TCP alone, "
                 "without the Unix-domain socket");
  CLI11_PARSE(app, argc, argv);
  o.scenario = tabrimon::dataFile(o.scenario, "scenarios", ".csv");

  try {
    return run(o, p);
  } catch (const std::exception& e) {
    std::cerr << "plant-sim: " << e.what() << std::endl;
    return 1;
  }
}
