// The cost of the physics plant beside the kinematic plant, in one run:
//   1. one plant step alone (the robot on MuJoCo: 1 ms of simulated time;
//      the kinematic plant's 23 damped joints), median and p99, and the heap
//      allocations of the steps (target: 0);
//   2. the lock-step closed loop per step: the controller program ticked by
//      plant-sim once per step over a private naming service, the wave
//      scenario, on each plant; the physics loop's real-time factor
//      (simulated over wall time; target >= 1.0). Each loop runs twice: as
//      the processes start by default, where plant-sim and the controller
//      reach each other over their Unix-domain sockets, and with the socket
//      off in both ("unix:off" in corba.endpoints), over TCP loopback. A
//      step of the kinematic loop, whose plant step costs well under a
//      microsecond, is the chain of calls alone: its cost over the Unix
//      socket at most 0.8 times its cost over TCP (the physics loop's ratio
//      is printed beside it). The four loops run in rounds, the order
//      reversed from one round to the next, so that both transports see the
//      same load; the figures are medians;
//   3. the same lock-step loops in one process (the controller's and the
//      plant's modules in one module host, scenarios/
//      loop-lockstep-one-process.yaml), in the same rounds: on physics the
//      real-time factor at least 0.95 times the limit, the limit being the
//      step time over (the bare physics step + the controller's cycle), both
//      as timed within that run (the physics step there costs more than in
//      1., where the engine runs alone in a hot loop: the limit from 1. is
//      printed beside it); on the kinematic plant a step at most 1.5 times
//      the controller's cycle in that run;
//   4. free-running, plant-sim's step period beside the controller's 1 kHz
//      context, on each plant, the two loops side by side so that both see
//      the same load: the physics plant's p99 within 1.2 times the kinematic
//      plant's.
// Every loop is brought up from its system file by the system engine, as
// the demo does.
// --seconds=N sets the simulated seconds of each closed-loop run (default 3),
// --rounds=N the rounds of lock-step runs (default 5). --cpu=N runs the
// lock-step loops' processes on processor N alone (they inherit the
// bench's affinity): a lock-step chain has one runnable thread at a time,
// and on one processor its hops need no wake-up across processors, so the
// figures show the transports without that cost.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <omniORB4/CORBA.h>
#include <peer/system.h>

#include "plant/PhysicsPlant.h"
#include "plant/Plant.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/naming.h"
#include "testsupport/process.h"

namespace {

struct Figures {
  double p50_us = 0.0;
  double p99_us = 0.0;
};

Figures percentiles(std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

// Steps the plant through a wave of the arms; returns the step times and
// counts the allocations of the steps.
Figures stepAlone(plant::Plant& p, int steps, long& allocations) {
  std::vector<double> us(static_cast<std::size_t>(steps));
  plant::JointVector target{};
  const plant::BasePose still;
  allocations = testsupport::allocationsDuring([&] {
    for (int k = 0; k < steps; ++k) {
      const double s = 0.3 * std::sin(2.0 * M_PI * k / 2000.0);
      for (std::size_t j = 2; j <= 16; ++j) target[j] = j == 5 || j == 13 ? -0.5 + s : s;
      const auto start = std::chrono::steady_clock::now();
      p.step(target, still, 0.001);
      us[static_cast<std::size_t>(k)] =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count();
    }
  });
  return percentiles(us);
}

std::map<std::string, std::string> readSummary(const std::string& path) {
  std::map<std::string, std::string> out;
  std::istringstream in(testsupport::readFile(path));
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(": ");
    if (colon != std::string::npos) out[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return out;
}

struct LoopRun {
  bool ok = false;
  double per_step_us = 0.0;  // lock-step: wall time per step
  double rtf = 0.0;          // lock-step: simulated over wall time
  double p50_us = 0.0;       // plant-sim's timing median (lock-step: a step's exchange)
  double p99_us = 0.0;       // plant-sim's timing p99
  double cycle_us = 0.0;     // the controller's cycle, median
  double plant_us = 0.0;     // the plant's own step within the loop, median
};

// The endpoints of both processes of a loop: TCP loopback, and beside it the
// Unix-domain socket unless `tcp_only`.
std::string endpoints(bool tcp_only) {
  return tcp_only ? "corba.endpoints:127.0.0.1:, unix:off" : "corba.endpoints:127.0.0.1:";
}

// The ORB through which the bench brings its loops up and down.
CORBA::ORB_ptr orb() {
  static CORBA::ORB_var orb = [] {
    int argc = 1;
    char name[] = "plant_bench";
    char* argv[] = {name, nullptr};
    return CORBA::ORB_init(argc, argv);
  }();
  return orb.in();
}

bool upOk(const peer::Result& r) {
  for (const std::string& f : r.failures()) std::fprintf(stderr, "plant_bench: %s\n", f.c_str());
  return r.ok();
}

// How a loop runs: two processes (over the Unix socket, or over TCP alone)
// or one.
enum class Processes { Unix, Tcp, One };

// One closed-loop run of the wave scenario on `plant` in `mode`, over a
// naming service of its own: start() starts it, finish() waits for its end.
class Loop {
 public:
  Loop(const std::string& plant, const std::string& mode, double seconds,
       Processes processes = Processes::Unix)
      : plant_(plant),
        mode_(mode),
        seconds_(seconds),
        processes_(processes),
        dir_(testsupport::tempDir("plantbench")) {}
  ~Loop() { testsupport::removeTree(dir_); }

  void start() {
    testsupport::writeFile(dir_ + "/PDgain.dat",
                           testsupport::readFile(BENCH_SOURCE_DIR "/config/PDgain.dat"));
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"config", BENCH_SOURCE_DIR "/config/plant-sim.conf"},
        {"plant", plant_},
        {"model", BENCH_SOURCE_DIR "/models/Tabrimon.urdf"},
        {"mode", mode_},
        {"scenario", BENCH_SOURCE_DIR "/scenarios/wave.csv"},
        {"play", "true"},
        {"activate", "true"},
        {"pdgain", dir_ + "/PDgain.dat"},
        {"summary", dir_ + "/summary.txt"},
        {"duration", std::to_string(seconds_)},
        {"wait", "20"}};
    if (processes_ == Processes::One) {
      loop_ = peer::readSystemFile(BENCH_SOURCE_DIR "/scenarios/loop-lockstep-one-process.yaml",
                                   ns_.hostPort());
      loop_.folder = dir_;
      for (peer::SystemComponent& c : loop_.components) {
        if (c.name == "plant") c.sets = {{"default", settings}};
      }
      up_ = upOk(peer::up(orb(), loop_));
      return;
    }
    const bool lockstep = mode_ == "lockstep";
    const bool tcp_only = processes_ == Processes::Tcp;
    controller_ =
        testsupport::Process({BENCH_CONTROLLER, "-o", "corba.nameservers:" + ns_.hostPort(), "-o",
                              endpoints(tcp_only), "-o",
                              std::string("exec_cxt.periodic.type:") +
                                  (lockstep ? "SynchExtTriggerEC" : "PeriodicExecutionContext"),
                              "-o", "logger.enable:NO", "-o", "manager.shutdown_auto:NO"},
                             {dir_, {}, dir_ + "/controller.out", dir_ + "/controller.err", ""});
    std::vector<std::string> argv = {BENCH_PLANT, "--naming", ns_.hostPort(), "-o",
                                     endpoints(tcp_only)};
    for (const auto& kv : settings) argv.push_back("--" + kv.first + "=" + kv.second);
    sim_ = testsupport::Process(argv, {dir_, {}, "", "", ""});
    // The loop in which the plant plays the scenario (either mode).
    peer::Options options;
    options.wait = 20;
    up_ = upOk(peer::up(
        orb(),
        peer::readSystemFile(BENCH_SOURCE_DIR "/scenarios/loop-lockstep.yaml", ns_.hostPort()),
        options));
  }

  LoopRun finish() {
    LoopRun r;
    const char* how = processes_ == Processes::One   ? "one process"
                      : processes_ == Processes::Tcp ? "tcp"
                                                     : "unix";
    if (processes_ == Processes::One) {
      const bool ended =
          up_ &&
          testsupport::waitFor([&] { return access((dir_ + "/summary.txt").c_str(), F_OK) == 0; },
                               60 + 4 * seconds_, 0.01);
      upOk(peer::down(orb(), loop_));
      if (!ended) {
        std::fprintf(stderr, "plant_bench: the loop (%s, %s, %s) did not end:\n%s\n",
                     plant_.c_str(), mode_.c_str(), how,
                     testsupport::readFile(dir_ + "/loop.err").c_str());
        return r;
      }
    } else {
      const int status = up_ ? sim_.wait(60 + 4 * seconds_) : -1;
      controller_.stop();
      if (testsupport::exitCode(status) != 0) {
        std::fprintf(stderr, "plant_bench: plant-sim (%s, %s, %s) failed:\n%s\n", plant_.c_str(),
                     mode_.c_str(), how, sim_.err().c_str());
        return r;
      }
    }
    const std::map<std::string, std::string> s = readSummary(dir_ + "/summary.txt");
    if (s.count("failure") > 0) {
      std::fprintf(stderr, "plant_bench: the run (%s, %s, %s) failed: %s\n", plant_.c_str(),
                   mode_.c_str(), how, s.at("failure").c_str());
      return r;
    }
    r.ok = true;
    r.p50_us = std::stod(s.at("timing.p50_us"));
    r.p99_us = std::stod(s.at("timing.p99_us"));
    r.cycle_us = std::stod(s.at("controller.stats.exec_time_us.p50"));
    r.plant_us = std::stod(s.at("plant_step.p50_us"));
    if (mode_ == "lockstep") {
      r.rtf = std::stod(s.at("real_time_factor"));
      r.per_step_us = 1000.0 / r.rtf;  // 1 ms of simulated time per step
    }
    return r;
  }

 private:
  std::string plant_;
  std::string mode_;
  double seconds_;
  Processes processes_;
  std::string dir_;
  testsupport::NamingService ns_;
  testsupport::Process controller_;
  testsupport::Process sim_;
  peer::SystemFile loop_;
  bool up_ = false;
};

// Runs the loops side by side, so that they see the same load.
std::vector<LoopRun> runSideBySide(std::vector<Loop*> loops) {
  std::vector<LoopRun> out;
  for (Loop* l : loops) l->start();
  for (Loop* l : loops) out.push_back(l->finish());
  return out;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

const char* verdict(bool ok) { return ok ? "ok" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  int rounds = 5;
  int cpu = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    if (std::strncmp(argv[i], "--cpu=", 6) == 0) cpu = std::atoi(argv[i] + 6);
  }
  bool ok = true;

  plant::PhysicsSettings settings;
  settings.model = BENCH_SOURCE_DIR "/models/Tabrimon.urdf";
  plant::PhysicsPlant physics(settings, plant::JointVector{});
  plant::JointVector omega{};
  omega.fill(40.0);
  plant::JointVector v_max{};
  v_max.fill(3.0);
  plant::JointVector a_max{};
  a_max.fill(60.0);
  plant::KinematicPlant kinematic({omega, v_max, a_max}, plant::JointVector{});
  long physics_allocations = 0;
  long kinematic_allocations = 0;
  const Figures ps = stepAlone(physics, 5000, physics_allocations);
  const Figures ks = stepAlone(kinematic, 5000, kinematic_allocations);
  std::printf("plant step alone:   physics p50 %8.1f us, p99 %8.1f us (target p99 < 1000 us) %s\n",
              ps.p50_us, ps.p99_us, verdict(ps.p99_us < 1000.0));
  std::printf("                    kinematic p50 %6.2f us, p99 %6.2f us\n", ks.p50_us, ks.p99_us);
  std::printf("heap allocations in 5000 steps: physics %ld, kinematic %ld (target 0) %s\n",
              physics_allocations, kinematic_allocations,
              verdict(physics_allocations == 0 && kinematic_allocations == 0));
  ok = ok && ps.p99_us < 1000.0 && physics_allocations == 0 && kinematic_allocations == 0;

  // Lock-step, in rounds: physics and kinematic, each over the Unix socket,
  // over TCP alone and in one process, the order reversed from one round to
  // the next.
  const char* const plants[] = {"physics", "kinematic"};
  const Processes kinds[] = {Processes::Unix, Processes::Tcp, Processes::One};
  std::vector<double> per_step[2][3];   // [plant][kind]
  std::vector<double> exchange[2];      // kinematic, [tcp_only]: median of a step's exchange
  std::vector<double> rtf_physics;      // over the Unix socket, as the loop runs by default
  std::vector<double> ratio_rounds;     // kinematic unix/tcp of each round
  std::vector<double> one_rtf;          // physics, one process
  std::vector<double> one_limit;        // its limit: 1000 us / (bare physics step + cycle)
  std::vector<double> one_limit_alone;  // the same with the physics step of 1.
  std::vector<double> one_kinematic;    // kinematic, one process: a step over the cycle
  bool lockstep_ok = true;
  cpu_set_t all_cpus;
  sched_getaffinity(0, sizeof(all_cpus), &all_cpus);
  if (cpu >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0) {
      std::fprintf(stderr, "plant_bench: cannot run on processor %d\n", cpu);
      return 1;
    }
  }
  for (int round = 0; round < rounds && lockstep_ok; ++round) {
    std::vector<std::pair<int, int>> order;
    for (int p = 0; p < 2; ++p) {
      for (int k = 0; k < 3; ++k) order.push_back({p, k});
    }
    if (round % 2 == 1) std::reverse(order.begin(), order.end());
    double kinematic[2] = {0.0, 0.0};
    for (const auto& run : order) {
      Loop loop(plants[run.first], "lockstep", seconds, kinds[run.second]);
      loop.start();
      const LoopRun r = loop.finish();
      if (!r.ok) {
        lockstep_ok = false;
        break;
      }
      per_step[run.first][run.second].push_back(r.per_step_us);
      if (kinds[run.second] == Processes::One) {
        if (run.first == 0) {
          one_rtf.push_back(r.rtf);
          one_limit.push_back(1000.0 / (r.plant_us + r.cycle_us));
          one_limit_alone.push_back(1000.0 / (ps.p50_us + r.cycle_us));
        } else {
          one_kinematic.push_back(r.per_step_us / r.cycle_us);
        }
        continue;
      }
      const bool tcp = kinds[run.second] == Processes::Tcp;
      if (run.first == 0 && !tcp) rtf_physics.push_back(r.rtf);
      if (run.first == 1) {
        kinematic[tcp] = r.per_step_us;
        exchange[tcp].push_back(r.p50_us);
      }
    }
    if (lockstep_ok) ratio_rounds.push_back(kinematic[0] / kinematic[1]);
  }
  sched_setaffinity(0, sizeof(all_cpus), &all_cpus);
  if (lockstep_ok) {
    const double pu = median(per_step[0][0]);
    const double pt = median(per_step[0][1]);
    const double ku = median(per_step[1][0]);
    const double kt = median(per_step[1][1]);
    const double rtf = median(rtf_physics);
    const double ratio = ku / kt;
    if (cpu >= 0) {
      std::printf("lock-step loop per step (medians of %d rounds, all on processor %d):\n", rounds,
                  cpu);
    } else {
      std::printf("lock-step loop per step (medians of %d rounds):\n", rounds);
    }
    std::printf("  over the Unix socket:  physics %8.1f us, kinematic %8.1f us (+%.1f us)\n", pu,
                ku, pu - ku);
    std::printf("  over TCP alone:        physics %8.1f us, kinematic %8.1f us (+%.1f us)\n", pt,
                kt, pt - kt);
    std::printf("  in one process:        physics %8.1f us, kinematic %8.1f us (+%.1f us)\n",
                median(per_step[0][2]), median(per_step[1][2]),
                median(per_step[0][2]) - median(per_step[1][2]));
    std::printf("lock-step real-time factor on physics: %.2f (target >= 1.0) %s\n", rtf,
                verdict(rtf >= 1.0));
    std::printf("kinematic loop per step, Unix socket/TCP: %.2f (target unix/tcp <= 0.8) %s\n",
                ratio, verdict(ratio <= 0.8));
    std::printf("  (rounds:");
    for (double r : ratio_rounds) std::printf(" %.2f", r);
    std::printf("; a step's exchange, median: unix %.0f us, tcp %.0f us)\n", median(exchange[0]),
                median(exchange[1]));
    std::printf("physics loop per step, Unix socket/TCP: %.2f (its plant step the same on both)\n",
                pu / pt);
    const double one = median(one_rtf);
    const double limit = median(one_limit);
    const double kinematic_one = median(one_kinematic);
    std::printf(
        "one process, physics real-time factor: %.2f, limit %.2f: %.2f of it "
        "(target >= 0.95) %s\n",
        one, limit, one / limit, verdict(one >= 0.95 * limit));
    std::printf(
        "  (the limit from the bare physics step and the controller's cycle within that run; "
        "from the step alone, %.2f)\n",
        median(one_limit_alone));
    std::printf(
        "one process, kinematic step: %.2f times the controller's cycle (target <= 1.5) %s\n",
        kinematic_one, verdict(kinematic_one <= 1.5));
    ok = ok && rtf >= 1.0 && ratio <= 0.8 && one >= 0.95 * limit && kinematic_one <= 1.5;
  } else {
    ok = false;
  }

  Loop physics_free("physics", "free", seconds);
  Loop kinematic_free("kinematic", "free", seconds);
  const std::vector<LoopRun> free = runSideBySide({&physics_free, &kinematic_free});
  const LoopRun& pf = free[0];
  const LoopRun& kf = free[1];
  if (pf.ok && kf.ok) {
    const double ratio = pf.p99_us / kf.p99_us;
    std::printf("free-running step period p99: physics %8.1f us, kinematic %8.1f us\n", pf.p99_us,
                kf.p99_us);
    std::printf("p99 ratio physics/kinematic: %.2f (target <= 1.2) %s\n", ratio,
                verdict(ratio <= 1.2));
    ok = ok && ratio <= 1.2;
  } else {
    ok = false;
  }
  return ok ? 0 : 1;
}
