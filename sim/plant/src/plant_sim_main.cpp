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
#include "plant/PhysicsPlant.h"
#include "plant/Plant.h"
#include "tabrimon/install_dirs.h"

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
  std::string plant = "physics";
  std::string model = tabrimon::dataDir() + "/models/Tabrimon.urdf";
  std::vector<double> kp;  // empty: PhysicsSettings' defaults
  std::vector<double> kv;
  std::vector<double> armature;
  double friction = 1.0;
  double base_kp_position = plant::PhysicsSettings{}.base_kp_position;
  double base_kp_heading = plant::PhysicsSettings{}.base_kp_heading;
  std::vector<double> omega{40.0};
  std::vector<double> v_max{3.0};
  std::vector<double> a_max{60.0};
  std::vector<double> start{0.0};
  double noise = 0.0;
  unsigned seed = 1;
  std::string pdgain = "PDgain.dat";
  std::string trace;
  std::string summary;
  std::string record;
  int record_every = 10;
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

void progressLine(long done, long total, double dt) {
  std::fprintf(stderr, "\rplant-sim: step %ld/%ld (t = %.2f s)   ", done, total,
               static_cast<double>(done) * dt);
}

// What the options set up before anything connects.
struct Run {
  bool lockstep = true;
  long total = 0;  // steps to run; 0: until a signal
  std::unique_ptr<plant::Scenario> scenario;
  plant::PlantSetup setup;
  std::unique_ptr<plant::Plant> plant;
  plant::PhysicsPlant* physics = nullptr;  // the plant, when it is the physics plant
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace{nullptr, &std::fclose};
};

// What the run counted, for the summary.
struct Counts {
  long ticks = 0;           // lock-step: our ticks of the run
  long passes_active = -1;  // free-running: the controller's passes while active
  double wall_s = 0.0;      // wall time of the run's steps
};

std::unique_ptr<plant::Plant> makePlant(const Options& o, const plant::JointVector& start,
                                        double dt) {
  if (o.plant == "kinematic") {
    return std::make_unique<plant::KinematicPlant>(
        plant::JointSettings{perJoint(o.omega, "omega"), perJoint(o.v_max, "v-max"),
                             perJoint(o.a_max, "a-max")},
        start);
  }
  if (o.plant != "physics") {
    throw std::runtime_error("--plant is physics or kinematic, got " + o.plant);
  }
  plant::PhysicsSettings s;
  s.model = o.model;
  s.dt = dt;
  if (!o.kp.empty()) s.kp = perJoint(o.kp, "kp");
  if (!o.kv.empty()) s.kv = perJoint(o.kv, "kv");
  if (!o.armature.empty()) s.armature = perJoint(o.armature, "armature");
  s.friction = o.friction;
  s.base_kp_position = o.base_kp_position;
  s.base_kp_heading = o.base_kp_heading;
  return std::make_unique<plant::PhysicsPlant>(s, start);
}

Run setUp(const Options& o) {
  if (o.mode != "lockstep" && o.mode != "free") {
    throw std::runtime_error("--mode is lockstep or free, got " + o.mode);
  }
  if (!(o.rate > 0))
    throw std::runtime_error("--rate must be positive, got " + std::to_string(o.rate));
  Run r;
  r.lockstep = o.mode == "lockstep";
  if (!o.scenario.empty())
    r.scenario = std::make_unique<plant::Scenario>(plant::Scenario::load(o.scenario));
  if (o.play && !r.scenario) throw std::runtime_error("--play needs --scenario");

  r.total = o.steps;
  if (r.total <= 0 && o.duration > 0) r.total = std::lround(o.duration * o.rate);
  if (r.total <= 0 && r.scenario) r.total = std::lround((r.scenario->duration() + 0.5) * o.rate);
  if (r.total <= 0 && r.lockstep)
    throw std::runtime_error("lock-step needs --steps, --duration or --scenario");

  plant::PlantSetup& setup = r.setup;
  setup.start = perJoint(o.start, "start");
  const plant::Gains gains = plant::readGainFile(o.pdgain);
  for (std::size_t k = 0; k < plant::kDriveJoints; ++k) {
    setup.drive_gains[k] = gains.p[plant::kFirstDriveJoint + k];
  }
  setup.dt = 1.0 / o.rate;
  setup.noise = o.noise;
  setup.seed = o.seed;
  setup.lockstep = r.lockstep;
  setup.scenario = r.scenario.get();
  setup.play = o.play;
  r.plant = makePlant(o, setup.start, setup.dt);
  r.physics = dynamic_cast<plant::PhysicsPlant*>(r.plant.get());
  if (!o.record.empty()) {
    if (r.physics == nullptr) throw std::runtime_error("--record needs the physics plant");
    if (o.record_every <= 0) throw std::runtime_error("--record-every must be positive");
    // Room for the whole run (free-running: its start-up steps too).
    const long steps = r.total > 0 ? r.total + 10000 : 600000;
    r.physics->record(o.record_every, static_cast<std::size_t>(steps / o.record_every + 1));
  }
  if (!o.trace.empty()) {
    r.trace.reset(std::fopen(o.trace.c_str(), "w"));
    if (!r.trace) throw std::runtime_error("cannot write the trace file " + o.trace);
    static char buffer[1 << 16];
    std::setvbuf(r.trace.get(), buffer, _IOFBF, sizeof buffer);
  }
  setup.trace = r.trace.get();
  return r;
}

void connect(plant::PlantSim& sim, plant::Peer& controller, const Options& o) {
  auto connect = [&](const Link& l) {
    RTC::PortService_var ours = sim.port(l.ours);
    controller.connect(ours, l.theirs, l.subscription, l.push_rate, l.buffer_length);
  };
  // --wired: the loop is connected from outside; wait for it instead.
  auto link = [&](const Link& l) {
    RTC::PortService_var ours = sim.port(l.ours);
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
}

// Our own component and its context, as the run drives them.
struct Own {
  RTC::ExecutionContext_var ec;
  OpenRTM::ExtTrigExecutionContextService_var tick;
  RTC::RTObject_var self;

  explicit Own(plant::PlantSim& sim) {
    RTC::ExecutionContextList_var own = sim.get_owned_contexts();
    ec = RTC::ExecutionContext::_duplicate(own[0]);
    tick = OpenRTM::ExtTrigExecutionContextService::_narrow(ec);
    self = RTC::RTObject::_duplicate(sim.getObjRef());
  }
};

// Runs until r.total steps from `origin` are done, a signal came or the step
// failed, calling `pass` in between and drawing the progress line.
template <class Pass>
void runSteps(const Options& o, const Run& r, const plant::PlantSim& sim, long origin, Pass pass) {
  auto last_progress = std::chrono::steady_clock::now();
  for (;;) {
    const long done = static_cast<long>(sim.steps()) - origin;
    if (g_stop || (r.total > 0 && done >= r.total) || !sim.failure().empty()) break;
    pass();
    const auto now = std::chrono::steady_clock::now();
    if (o.progress && now - last_progress > std::chrono::milliseconds(200)) {
      progressLine(done, r.total, r.setup.dt);
      last_progress = now;
    }
  }
  if (o.progress) {
    progressLine(static_cast<long>(sim.steps()) - origin, r.total, r.setup.dt);
    std::fputc('\n', stderr);
  }
  if (!sim.failure().empty()) throw std::runtime_error(sim.failure());
}

// Lock-step: one tick of our context per step; our step ticks the controller.
Counts runLockStep(const Options& o, const Run& r, plant::PlantSim& sim, plant::Peer& controller,
                   Own& own) {
  Counts c;
  own.ec->activate_component(own.self);
  own.tick->tick();  // our activation: publishes the start pose
  if (o.activate) {
    controller.activate();
    controller.tick();  // its activation pass
    if (controller.state() != RTC::ACTIVE_STATE) {
      throw std::runtime_error(controller.path() +
                               " did not become active on a tick: run it with "
                               "exec_cxt.periodic.type SynchExtTriggerEC");
    }
  }
  const auto start = std::chrono::steady_clock::now();
  runSteps(o, r, sim, 0, [&] {
    own.tick->tick();
    ++c.ticks;
  });
  c.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (o.activate) {
    controller.deactivate();
    controller.tick();
    controller.waitForState(RTC::INACTIVE_STATE, 2.0);
  }
  own.ec->deactivate_component(own.self);
  own.tick->tick();
  return c;
}

// Free-running: our periodic context steps beside the controller's.
Counts runFree(const Options& o, const Run& r, plant::PlantSim& sim, plant::Peer& controller,
               Own& own) {
  Counts c;
  own.ec->activate_component(own.self);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (sim.steps() < 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  long cycles_before = -1;
  if (o.activate) {
    cycles_before = statsCycles(controller);
    controller.activate();
    if (!controller.waitForState(RTC::ACTIVE_STATE, o.wait)) {
      throw std::runtime_error(controller.path() + " did not become active within " +
                               std::to_string(o.wait) + " s");
    }
  }
  // The run's time starts with the controller's cycles, as the player's does.
  const long origin = static_cast<long>(sim.steps());
  sim.setTimeOrigin(static_cast<std::uint64_t>(origin));
  const auto start = std::chrono::steady_clock::now();
  auto last_check = start;
  runSteps(o, r, sim, origin, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto now = std::chrono::steady_clock::now();
    if (now - last_check > std::chrono::milliseconds(500)) {
      if (controller.state() == RTC::ERROR_STATE) {
        throw std::runtime_error(controller.path() + " went into the ERROR state");
      }
      last_check = now;
    }
  });
  c.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (o.activate) {
    controller.deactivate();
    // The passes from the activation request to the deactivation request,
    // less the one that ran onActivated, are the cycles the controller ran
    // (to within the pass under way at either request).
    if (cycles_before >= 0) c.passes_active = statsCycles(controller) - cycles_before - 1;
    controller.waitForState(RTC::INACTIVE_STATE, 2.0);
  }
  own.ec->deactivate_component(own.self);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return c;
}

// MuJoCo's warnings of the run: their total, and the count of each kind
// that came.
void writeWarnings(std::ostream& out, const plant::PhysicsPlant& p) {
  long total = 0;
  for (const plant::PhysicsPlant::Warning& w : p.warnings()) total += w.count;
  out << "physics.warnings: " << total << "\n";
  for (const plant::PhysicsPlant::Warning& w : p.warnings()) {
    if (w.count > 0) out << "physics.warnings." << w.kind << ": " << w.count << "\n";
  }
}

void writeSummary(std::ostream& out, const Options& o, const Run& r, const plant::PlantSim& sim,
                  const std::map<std::string, std::string>& stats, const Counts& c) {
  const plant::LatencyStats& t = sim.timing();
  const plant::BasePose p = sim.pose();
  out << "mode: " << o.mode << "\n";
  out << "plant: " << o.plant << "\n";
  out << "steps: " << sim.steps() << "\n";
  if (r.lockstep) {
    out << "controller.ticks: " << c.ticks << "\n";
    out << "controller.answers: " << sim.answers() << "\n";
    out << "controller.skipped: " << c.ticks - static_cast<long>(sim.answers()) << "\n";
    out << "timing.what: tick round trip\n";
    if (c.wall_s > 0) {
      out << "real_time_factor: " << static_cast<double>(c.ticks) * r.setup.dt / c.wall_s << "\n";
    }
  } else {
    out << "controller.answers: " << sim.answers() << "\n";
    if (c.passes_active >= 0) out << "controller.passes_active: " << c.passes_active << "\n";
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
  if (r.physics != nullptr) writeWarnings(out, *r.physics);
}

// The recorded states and the model they belong to, for rendering after
// the run (run-video): FILE holds the states, FILE.xml the MJCF.
void writeRecord(const Options& o, const plant::PhysicsPlant& p) {
  std::ofstream mjcf(o.record + ".xml");
  mjcf << p.mjcf();
  if (!mjcf.flush())
    throw std::runtime_error("cannot write the model beside the record " + o.record);
  p.recording()->save(o.record);
}

void summarize(const Options& o, const Run& r, plant::PlantSim& sim, plant::Peer& controller,
               const Counts& c) {
  sim.takeLastAnswers();
  const std::map<std::string, std::string> stats = controller.stats();
  if (r.trace) std::fflush(r.trace.get());
  if (!o.record.empty()) writeRecord(o, *r.physics);
  if (!o.summary.empty()) {
    std::ofstream out(o.summary);
    writeSummary(out, o, r, sim, stats, c);
    if (!out) throw std::runtime_error("cannot write the summary file " + o.summary);
  }
  writeSummary(std::cout, o, r, sim, stats, c);
}

int run(const Options& o) {
  Run r = setUp(o);
  RTC::Manager* manager = plant::startManager(
      "plant-sim", o.naming, r.lockstep ? "SynchExtTriggerEC" : "PeriodicExecutionContext", o.rate,
      o.manager_options, onSignal);
  plant::PlantSim::registerFactory(*manager);
  auto* sim = dynamic_cast<plant::PlantSim*>(manager->createComponent("PlantSim"));
  if (sim == nullptr)
    throw std::runtime_error("the middleware did not create the PlantSim component");

  int status = 0;
  try {
    plant::Peer controller(manager->getORB(), o.naming, o.controller, o.wait);
    sim->setup(r.setup, std::move(r.plant), &controller);
    connect(*sim, controller, o);
    Own own(*sim);
    const Counts c = r.lockstep ? runLockStep(o, r, *sim, controller, own)
                                : runFree(o, r, *sim, controller, own);
    summarize(o, r, *sim, controller, c);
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
  Options o;
  app.set_version_flag("--version", "plant-sim " TABRIMON_VERSION);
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
  app.add_option("--scenario", o.scenario,
                 "scenario CSV, or a name from the scenarios folder: its forces act on the plant");
  app.add_flag("--play", o.play, "also play the scenario's reference into q_arm_ref_in");
  app.add_flag("--activate", o.activate,
               "activate the controller after connecting, deactivate it at the end");
  app.add_flag("--wired", o.wired,
               "the loop's ports are connected from outside (rtc up): wait for that, up to --wait");
  app.add_flag("--all-ports", o.all_ports,
               "connect every port of the controller, not only the loop");
  app.add_flag("--no-images", o.no_images,
               "with --all-ports, leave the two camera image ports out");
  app.add_option("--plant", o.plant, "physics (the robot's URDF on MuJoCo) or kinematic")
      ->capture_default_str();
  app.add_option("--model", o.model, "physics: the robot's URDF")->capture_default_str();
  app.add_option("--kp", o.kp, "physics: servo stiffness, N m/rad (1 value or 23)")
      ->expected(1, 23);
  app.add_option("--kv", o.kv,
                 "physics: servo damping, N m s/rad; wheels: velocity gain (1 value or 23)")
      ->expected(1, 23);
  app.add_option("--armature", o.armature,
                 "physics: reflected rotor inertia, kg m^2 (1 value or 23)")
      ->expected(1, 23);
  app.add_option("--friction", o.friction, "physics: sliding friction of the floor")
      ->capture_default_str();
  app.add_option("--base-kp-position", o.base_kp_position,
                 "physics: the base's correction towards the commanded position, 1/s")
      ->capture_default_str();
  app.add_option("--base-kp-heading", o.base_kp_heading,
                 "physics: the base's correction towards the commanded heading, 1/s")
      ->capture_default_str();
  app.add_option("--omega", o.omega, "kinematic: natural frequency, rad/s (1 value or 23)")
      ->expected(1, 23);
  app.add_option("--v-max", o.v_max, "kinematic: velocity limit, rad/s (1 value or 23)")
      ->expected(1, 23);
  app.add_option("--a-max", o.a_max, "kinematic: acceleration limit, rad/s^2 (1 value or 23)")
      ->expected(1, 23);
  app.add_option("--start", o.start, "start angles, rad (1 value or 23)")->expected(1, 23);
  app.add_option("--noise", o.noise, "standard deviation of the sensor noise, rad")
      ->capture_default_str();
  app.add_option("--seed", o.seed, "seed of the sensor noise")->capture_default_str();
  app.add_option("--pdgain", o.pdgain, "the controller's gain file (for the drive joints' P gains)")
      ->capture_default_str();
  app.add_option("--trace", o.trace, "CSV file with one line per step");
  app.add_option("--summary", o.summary, "file for the summary (key: value lines)");
  app.add_option("--record", o.record,
                 "physics: file for the simulation's states (the MJCF beside it as FILE.xml), "
                 "for rendering after the run with run-video");
  app.add_option("--record-every", o.record_every, "physics: steps between two recorded states")
      ->capture_default_str();
  app.add_flag("--progress", o.progress, "show a progress line on standard error");
  app.add_option("-o", o.manager_options,
                 "middleware option key:value for plant-sim's own manager, applied last; "
                 "'corba.endpoints:127.0.0.1:, unix:off' serves on TCP alone, "
                 "without the Unix-domain socket");
  CLI11_PARSE(app, argc, argv);
  o.scenario = tabrimon::dataFile(o.scenario, "scenarios", ".csv");

  try {
    return run(o);
  } catch (const std::exception& e) {
    std::cerr << "plant-sim: " << e.what() << std::endl;
    return 1;
  }
}
