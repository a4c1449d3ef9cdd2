// The cost of the physics plant beside the kinematic plant, in one run:
//   1. one plant step alone (the robot on MuJoCo: 1 ms of simulated time;
//      the kinematic plant's 23 damped joints), median and p99, and the heap
//      allocations of the steps (target: 0);
//   2. the lock-step closed loop per step: the controller program ticked by
//      plant-sim once per step over a private naming service, the wave
//      scenario, on each plant; the physics loop's real-time factor
//      (simulated over wall time; target >= 1.0);
//   3. free-running, plant-sim's step period beside the controller's 1 kHz
//      context, on each plant, the two loops side by side so that both see
//      the same load: the physics plant's p99 within 1.2 times the kinematic
//      plant's.
// --seconds=N sets the simulated seconds of each closed-loop run (default 3).
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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
  double p99_us = 0.0;       // plant-sim's timing p99
};

// One closed-loop run of the wave scenario on `plant` in `mode`, over a
// naming service of its own: start() starts it, finish() waits for its end.
class Loop {
 public:
  Loop(const std::string& plant, const std::string& mode, double seconds)
      : plant_(plant), mode_(mode), seconds_(seconds), dir_(testsupport::tempDir("plantbench")) {}
  ~Loop() { testsupport::removeTree(dir_); }

  void start() {
    testsupport::writeFile(dir_ + "/PDgain.dat",
                           testsupport::readFile(BENCH_SOURCE_DIR "/config/PDgain.dat"));
    const bool lockstep = mode_ == "lockstep";
    controller_ =
        testsupport::Process({BENCH_CONTROLLER, "-o", "corba.nameservers:" + ns_.hostPort(), "-o",
                              "corba.endpoints:127.0.0.1:", "-o",
                              std::string("exec_cxt.periodic.type:") +
                                  (lockstep ? "SynchExtTriggerEC" : "PeriodicExecutionContext"),
                              "-o", "logger.enable:NO", "-o", "manager.shutdown_auto:NO"},
                             {dir_, {}, dir_ + "/controller.out", dir_ + "/controller.err", ""});
    sim_ = testsupport::Process({BENCH_PLANT,
                                 "--config",
                                 BENCH_SOURCE_DIR "/config/plant-sim.conf",
                                 "--naming",
                                 ns_.hostPort(),
                                 "--plant",
                                 plant_,
                                 "--model",
                                 BENCH_SOURCE_DIR "/models/Tabrimon.urdf",
                                 "--mode",
                                 mode_,
                                 "--scenario",
                                 BENCH_SOURCE_DIR "/scenarios/wave.csv",
                                 "--play",
                                 "--activate",
                                 "--pdgain",
                                 dir_ + "/PDgain.dat",
                                 "--summary",
                                 dir_ + "/summary.txt",
                                 "--duration",
                                 std::to_string(seconds_),
                                 "--wait",
                                 "20"},
                                {dir_, {}, "", "", ""});
  }

  LoopRun finish() {
    LoopRun r;
    const int status = sim_.wait(60 + 4 * seconds_);
    controller_.stop();
    if (testsupport::exitCode(status) != 0) {
      std::fprintf(stderr, "plant_bench: plant-sim (%s, %s) failed:\n%s\n", plant_.c_str(),
                   mode_.c_str(), sim_.err().c_str());
      return r;
    }
    const std::map<std::string, std::string> s = readSummary(dir_ + "/summary.txt");
    r.ok = true;
    r.p99_us = std::stod(s.at("timing.p99_us"));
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
  std::string dir_;
  testsupport::NamingService ns_;
  testsupport::Process controller_;
  testsupport::Process sim_;
};

// Runs the loops one after the other (lock-step: each measures its own
// cost) or side by side (free-running: both under the same load).
std::vector<LoopRun> runLoops(std::vector<Loop*> loops, bool side_by_side) {
  std::vector<LoopRun> out;
  if (side_by_side) {
    for (Loop* l : loops) l->start();
    for (Loop* l : loops) out.push_back(l->finish());
  } else {
    for (Loop* l : loops) {
      l->start();
      out.push_back(l->finish());
    }
  }
  return out;
}

const char* verdict(bool ok) { return ok ? "ok" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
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

  Loop physics_lockstep("physics", "lockstep", seconds);
  Loop kinematic_lockstep("kinematic", "lockstep", seconds);
  const std::vector<LoopRun> lockstep = runLoops({&physics_lockstep, &kinematic_lockstep}, false);
  const LoopRun& pl = lockstep[0];
  const LoopRun& kl = lockstep[1];
  if (pl.ok && kl.ok) {
    std::printf("lock-step loop per step: physics %8.1f us, kinematic %8.1f us (+%.1f us)\n",
                pl.per_step_us, kl.per_step_us, pl.per_step_us - kl.per_step_us);
    std::printf("lock-step real-time factor on physics: %.2f (target >= 1.0) %s\n", pl.rtf,
                verdict(pl.rtf >= 1.0));
    ok = ok && pl.rtf >= 1.0;
  } else {
    ok = false;
  }

  Loop physics_free("physics", "free", seconds);
  Loop kinematic_free("kinematic", "free", seconds);
  const std::vector<LoopRun> free = runLoops({&physics_free, &kinematic_free}, true);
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
