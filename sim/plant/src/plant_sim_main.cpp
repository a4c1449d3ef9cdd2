// plant-sim: plays the dynamics simulator for the controller. It finds the
// controller by name in the naming service, connects its own ports to the
// controller's, activates it if asked, runs the given number of simulation
// steps (lock-step: ticking the controller once per step; free-running: at
// its own rate beside the controller's periodic context), deactivates the
// controller again and writes a summary. See --help for the options; every
// option can also stand in a config file (--config, "name = value" lines).
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include <CLI/CLI.hpp>
#include <rtm/Manager.h>

#include "PlantSim.h"
#include "plant/GainFile.h"
#include "plant/ManagerStart.h"

namespace {

std::atomic<bool> g_stop{false};

// Replaces the manager's own SIGINT and SIGTERM handling: a signal ends the
// run the normal way (deactivate, summary, shutdown).
void onSignal(int) { g_stop = true; }

struct Options {
  std::string naming = "127.0.0.1:2809";
  std::string controller = "Tabrimon_controller0";
  double wait = 10.0;
  std::string mode = "lockstep";
  double rate = 1000.0;
  long steps = 0;
  double duration = 0.0;
  std::string scenario;
  bool play = false;
  bool activate = false;
  bool wired = false;
  bool all_ports = false;
  bool no_images = false;
  std::vector<double> omega{40.0};
  std::vector<double> v_max{3.0};
  std::vector<double> a_max{60.0};
  std::vector<double> start{0.0};
  double noise = 0.0;
  unsigned seed = 1;
  std::string pdgain = "PDgain.dat";
  std::string trace;
  std::string summary;
  bool progress = false;
  std::vector<std::string> manager_options;
};

plant::JointVector perJoint(const std::vector<double>& values, const char* name) {
  plant::JointVector out{};
  if (values.size() == 1) {
    out.fill(values[0]);
  } else if (values.size() == plant::kJoints) {
    std::copy(values.begin(), values.end(), out.begin());
  } else {
    throw std::runtime_error(std::string("--") + name + " takes 1 or 23 values, got " +
                             std::to_string(values.size()));
  }
  return out;
}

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

long statsCycles(plant::Peer& peer) {
  const std::map<std::string, std::string> s = peer.stats();
  const auto it = s.find("stats.cycles");
  return it == s.end() ? -1 : std::stol(it->second);
}

// passes_active: free-running, the controller context's passes between its
// activation and its deactivation (-1 when unknown).
void writeSummary(std::ostream& out, const Options& o, plant::PlantSim& sim,
                  const std::map<std::string, std::string>& stats, long ticks, long passes_active) {
  const plant::LatencyStats& t = sim.timing();
  const plant::BasePose p = sim.pose();
  out << "mode: " << o.mode << "\n";
  out << "steps: " << sim.steps() << "\n";
  if (o.mode == "lockstep") {
    out << "controller.ticks: " << ticks << "\n";
    out << "controller.answers: " << sim.answers() << "\n";
    out << "controller.skipped: " << ticks - static_cast<long>(sim.answers()) << "\n";
    out << "timing.what: tick round trip\n";
  } else {
    out << "controller.answers: " << sim.answers() << "\n";
    if (passes_active >= 0) out << "controller.passes_active: " << passes_active << "\n";
    out << "timing.what: plant step period\n";
  }
  out << "other_samples: " << sim.extraSamples() << "\n";
  out << "timing.count: " << t.count() << "\n";
  out << "timing.p50_us: " << t.percentile(0.5) * 1e6 << "\n";
  out << "timing.p99_us: " << t.percentile(0.99) * 1e6 << "\n";
  out << "timing.max_us: " << t.max() * 1e6 << "\n";
  out << "timing.mean_us: " << t.mean() * 1e6 << "\n";
  out << "base.x: " << p.x << "\nbase.y: " << p.y << "\nbase.th: " << p.th << "\n";
  for (const auto& kv : stats) out << "controller." << kv.first << ": " << kv.second << "\n";
}

void progressLine(long done, long total, double dt) {
  std::fprintf(stderr, "\rplant-sim: step %ld/%ld (t = %.2f s)   ", done, total,
               static_cast<double>(done) * dt);
}

int run(const Options& o) {
  if (o.mode != "lockstep" && o.mode != "free") {
    throw std::runtime_error("--mode is lockstep or free, got " + o.mode);
  }
  if (!(o.rate > 0))
    throw std::runtime_error("--rate must be positive, got " + std::to_string(o.rate));
  const bool lockstep = o.mode == "lockstep";
  std::unique_ptr<plant::Scenario> scenario;
  if (!o.scenario.empty())
    scenario = std::make_unique<plant::Scenario>(plant::Scenario::load(o.scenario));
  if (o.play && !scenario) throw std::runtime_error("--play needs --scenario");

  long total = o.steps;
  if (total <= 0 && o.duration > 0) total = std::lround(o.duration * o.rate);
  if (total <= 0 && scenario) total = std::lround((scenario->duration() + 0.5) * o.rate);
  if (total <= 0 && lockstep)
    throw std::runtime_error("lock-step needs --steps, --duration or --scenario");

  plant::PlantSetup setup;
  setup.joints = {perJoint(o.omega, "omega"), perJoint(o.v_max, "v-max"),
                  perJoint(o.a_max, "a-max")};
  setup.start = perJoint(o.start, "start");
  const plant::Gains gains = plant::readGainFile(o.pdgain);
  setup.drive_gains = {gains.p[18], gains.p[19], gains.p[20], gains.p[21]};
  setup.dt = 1.0 / o.rate;
  setup.noise = o.noise;
  setup.seed = o.seed;
  setup.lockstep = lockstep;
  setup.scenario = scenario.get();
  setup.play = o.play;
  std::FILE* trace = nullptr;
  if (!o.trace.empty()) {
    trace = std::fopen(o.trace.c_str(), "w");
    if (trace == nullptr) throw std::runtime_error("cannot write the trace file " + o.trace);
    static char buffer[1 << 16];
    std::setvbuf(trace, buffer, _IOFBF, sizeof buffer);
  }
  setup.trace = trace;

  std::vector<std::string> manager_options;
  if (o.all_ports) manager_options.push_back("corba.args:-ORBgiopMaxMsgSize 8388608");
  manager_options.insert(manager_options.end(), o.manager_options.begin(), o.manager_options.end());
  RTC::Manager* manager = plant::startManager(
      "plant-sim", o.naming, lockstep ? "SynchExtTriggerEC" : "PeriodicExecutionContext", o.rate,
      manager_options, onSignal);
  plant::PlantSim::registerFactory(*manager);
  auto* sim = dynamic_cast<plant::PlantSim*>(manager->createComponent("PlantSim"));
  if (sim == nullptr)
    throw std::runtime_error("the middleware did not create the PlantSim component");

  int status = 0;
  try {
    plant::Peer controller(manager->getORB(), o.naming, o.controller, o.wait);
    sim->setup(setup, &controller);
    auto connect = [&](const Link& l) {
      RTC::PortService_var ours = sim->port(l.ours);
      controller.connect(ours, l.theirs, l.subscription, l.push_rate, l.buffer_length);
    };
    // --wired: the loop is connected from outside; wait for it instead.
    auto link = [&](const Link& l) {
      RTC::PortService_var ours = sim->port(l.ours);
      if (!o.wired) {
        connect(l);
      } else if (!plant::waitConnected(ours, o.wait)) {
        throw std::runtime_error(std::string("port ") + l.ours + " was not connected within " +
                                 std::to_string(o.wait) + " s");
      }
    };
    for (const Link& l : kLoopLinks) link(l);
    if (o.play) link(kReferenceLink);
    if (o.all_ports) {
      for (const Link& l : kOtherLinks) {
        if (!o.no_images || std::string(l.ours).find("image") == std::string::npos) connect(l);
      }
    }

    RTC::ExecutionContextList_var own = sim->get_owned_contexts();
    RTC::ExecutionContext_var own_ec = RTC::ExecutionContext::_duplicate(own[0]);
    OpenRTM::ExtTrigExecutionContextService_var own_tick =
        OpenRTM::ExtTrigExecutionContextService::_narrow(own_ec);
    RTC::RTObject_var self = RTC::RTObject::_duplicate(sim->getObjRef());
    own_ec->activate_component(self);
    long ticks = 0;
    long origin = 0;
    long cycles_before = -1;
    long passes_active = -1;
    if (lockstep) {
      own_tick->tick();  // our activation: publishes the start pose
      if (o.activate) {
        controller.activate();
        controller.tick();  // its activation pass
        if (controller.state() != RTC::ACTIVE_STATE) {
          throw std::runtime_error(controller.path() +
                                   " did not become active on a tick: run it with "
                                   "exec_cxt.periodic.type SynchExtTriggerEC");
        }
      }
    } else {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (sim->steps() < 5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (o.activate) {
        cycles_before = statsCycles(controller);
        controller.activate();
        if (!controller.waitForState(RTC::ACTIVE_STATE, o.wait)) {
          throw std::runtime_error(controller.path() + " did not become active within " +
                                   std::to_string(o.wait) + " s");
        }
      }
      // The run's time starts with the controller's cycles, as the player's does.
      origin = sim->steps();
      sim->setTimeOrigin(origin);
    }

    auto last_progress = std::chrono::steady_clock::now();
    auto last_check = last_progress;
    for (;;) {
      const long done = static_cast<long>(sim->steps()) - origin;
      if (g_stop || (total > 0 && done >= total) || !sim->failure().empty()) break;
      if (lockstep) {
        own_tick->tick();
        ++ticks;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const auto now = std::chrono::steady_clock::now();
      if (o.progress && now - last_progress > std::chrono::milliseconds(200)) {
        progressLine(done, total, setup.dt);
        last_progress = now;
      }
      if (!lockstep && now - last_check > std::chrono::milliseconds(500)) {
        if (controller.state() == RTC::ERROR_STATE) {
          throw std::runtime_error(controller.path() + " went into the ERROR state");
        }
        last_check = now;
      }
    }
    if (o.progress) {
      progressLine(static_cast<long>(sim->steps()) - origin, total, setup.dt);
      std::fputc('\n', stderr);
    }
    if (!sim->failure().empty()) throw std::runtime_error(sim->failure());

    if (o.activate) {
      controller.deactivate();
      // Free-running: the passes from the activation request to the
      // deactivation request, less the one that ran onActivated, are the
      // cycles the controller ran (to within the pass under way at either
      // request).
      if (!lockstep && cycles_before >= 0) {
        passes_active = statsCycles(controller) - cycles_before - 1;
      }
      if (lockstep) controller.tick();
      controller.waitForState(RTC::INACTIVE_STATE, 2.0);
    }
    own_ec->deactivate_component(self);
    if (lockstep) own_tick->tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(lockstep ? 0 : 50));
    sim->takeLastAnswers();
    const std::map<std::string, std::string> stats = controller.stats();
    if (trace != nullptr) std::fflush(trace);
    if (!o.summary.empty()) {
      std::ofstream out(o.summary);
      writeSummary(out, o, *sim, stats, ticks, passes_active);
      if (!out) throw std::runtime_error("cannot write the summary file " + o.summary);
    }
    writeSummary(std::cout, o, *sim, stats, ticks, passes_active);
  } catch (const std::exception& e) {
    std::cerr << "plant-sim: " << e.what() << std::endl;
    status = 1;
  } catch (const CORBA::Exception& e) {
    std::cerr << "plant-sim: CORBA exception " << e._name() << std::endl;
    status = 1;
  }
  manager->shutdown();
  if (trace != nullptr) std::fclose(trace);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"plant-sim: plays the dynamics simulator for the controller"};
  Options o;
  app.set_config("--config", "", "file of 'option = value' lines (the options below, without --)");
  app.allow_config_extras(false);
  app.add_option("--naming", o.naming, "naming service host:port")->capture_default_str();
  app.add_option("--controller", o.controller,
                 "the controller's instance name (under this host's context) or naming path")
      ->capture_default_str();
  app.add_option("--wait", o.wait, "seconds to wait for the controller to appear")
      ->capture_default_str();
  app.add_option("--mode", o.mode,
                 "lockstep: tick the controller once per step; free: run beside it")
      ->capture_default_str();
  app.add_option("--rate", o.rate, "steps per second (the step is 1/rate)")->capture_default_str();
  app.add_option("--steps", o.steps,
                 "steps to run (default: from --duration, or the scenario + 0.5 s)");
  app.add_option("--duration", o.duration, "seconds to run");
  app.add_option("--scenario", o.scenario, "scenario CSV: its forces act on the plant");
  app.add_flag("--play", o.play, "also play the scenario's reference into q_arm_ref_in");
  app.add_flag("--activate", o.activate,
               "activate the controller after connecting, deactivate it at the end");
  app.add_flag("--wired", o.wired,
               "the loop's ports are connected from outside (rtc up): wait for that, up to --wait");
  app.add_flag("--all-ports", o.all_ports,
               "connect every port of the controller, not only the loop");
  app.add_flag("--no-images", o.no_images,
               "with --all-ports, leave the two camera image ports out");
  app.add_option("--omega", o.omega, "natural frequency, rad/s (1 value or 23)")->expected(1, 23);
  app.add_option("--v-max", o.v_max, "velocity limit, rad/s (1 value or 23)")->expected(1, 23);
  app.add_option("--a-max", o.a_max, "acceleration limit, rad/s^2 (1 value or 23)")
      ->expected(1, 23);
  app.add_option("--start", o.start, "start angles, rad (1 value or 23)")->expected(1, 23);
  app.add_option("--noise", o.noise, "standard deviation of the sensor noise, rad")
      ->capture_default_str();
  app.add_option("--seed", o.seed, "seed of the sensor noise")->capture_default_str();
  app.add_option("--pdgain", o.pdgain, "the controller's gain file (for the drive joints' P gains)")
      ->capture_default_str();
  app.add_option("--trace", o.trace, "CSV file with one line per step");
  app.add_option("--summary", o.summary, "file for the summary (key: value lines)");
  app.add_flag("--progress", o.progress, "show a progress line on standard error");
  app.add_option("-o", o.manager_options,
                 "middleware option key:value for plant-sim's own manager");
  CLI11_PARSE(app, argc, argv);

  try {
    return run(o);
  } catch (const std::exception& e) {
    std::cerr << "plant-sim: " << e.what() << std::endl;
    return 1;
  }
}
