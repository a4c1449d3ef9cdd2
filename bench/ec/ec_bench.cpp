// How well the periodic execution context keeps a 1 kHz rate. Two loops
// run at the same time on two threads, for the same span (10 s unless
// --seconds=N), so that both see the same load on the machine:
//   1. a bare loop that sleeps to absolute deadlines with clock_nanosleep
//      and measures how late it wakes;
//   2. the PeriodicExecutionContext driving a trivial active component,
//      read through its profile's stats.* figures.
// The bare loop runs under the scheduling the context's thread asks for
// (SCHED_FIFO at exec_cxt.periodic.priority, ordinary for 0), so that
// neither has an edge from its priority alone.
// It prints both 99th-percentile latenesses, their ratio (target: the
// context within 1.2 times the bare loop), the passes the context ran in
// the measured time (target: 1000 per second, +-1) and the heap
// allocations made in the process while the context ran (target: 0).
// Then, on a second context at 0.01 Hz (a 100 s period), how long an
// activation, a change of rate to 1 kHz and a deactivation each take to
// show (target: 100 ms at most).
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <peer/component.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>

#include "testsupport/allocation_counter.h"

namespace {

const long kNsPerSec = 1000000000L;
const long kPeriodNs = 1000000L;

long long nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

void sleepUntil(long long deadline) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(deadline / kNsPerSec);
  ts.tv_nsec = static_cast<long>(deadline % kNsPerSec);
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, 0);
}

struct Lateness {
  double p99_us;
  double max_us;
};

// Gives the calling thread the scheduling the periodic context asks for;
// false when the system refuses (the thread keeps ordinary scheduling).
bool scheduleLikeContext(int priority) {
  sched_param param;
  param.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), priority > 0 ? SCHED_FIFO : SCHED_OTHER, &param) ==
         0;
}

// `late` is sized by the caller, so that the loop allocates nothing.
Lateness bareLoop(int seconds, std::vector<long long>& late) {
  size_t n = 0;
  long long start = nowNs();
  long long deadline = start;
  while (deadline - start < static_cast<long long>(seconds) * kNsPerSec) {
    if (n < late.size()) {
      late[n++] = nowNs() - deadline;
    }
    deadline += kPeriodNs;
    sleepUntil(deadline);
  }
  late.resize(n);
  std::sort(late.begin(), late.end());
  size_t rank = static_cast<size_t>(0.99 * static_cast<double>(n - 1) + 0.5);
  return Lateness{late[rank] / 1000.0, late.back() / 1000.0};
}

class Trivial : public RTC::DataFlowComponentBase {
 public:
  explicit Trivial(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager) {}
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override { return RTC::RTC_OK; }
};

const char* trivial_spec[] = {"implementation_id", "Trivial", "type_name", "Trivial", "", ""};

double figure(const peer::ContextStats& stats, const char* key) {
  const std::string* value = stats.find(key);
  return value == nullptr ? 0.0 : std::atof(value->c_str());
}

// Milliseconds until done() holds, polled every 100 us; -1 after 10 s.
template <typename Done>
double millisecondsUntil(Done done) {
  long long start = nowNs();
  while (!done()) {
    if (nowNs() - start > 10 * kNsPerSec) return -1.0;
    sleepUntil(nowNs() + 100000);
  }
  return static_cast<double>(nowNs() - start) / 1e6;
}

// The slowest of the three requests on a context with a 100 s period; -1
// when one did not show within 10 s.
double slowRequestMs(RTC::Manager* manager) {
  RTC::RTObject_impl* comp =
      manager->createComponent("Trivial?instance_name=Slow&exec_cxt.periodic.rate=0.01");
  if (comp == 0) return -1.0;
  peer::Context ec = peer::Component(comp->getObjRef(), "Slow").context(0);
  sleepUntil(nowNs() + kNsPerSec / 10);  // past the run's first pass: asleep for 100 s
  ec.activate();
  double activate = millisecondsUntil([&] { return ec.state() == RTC::ACTIVE_STATE; });
  double cycles = figure(ec.stats(), "stats.cycles");
  ec.ref()->set_rate(1000.0);
  double rate = millisecondsUntil([&] { return figure(ec.stats(), "stats.cycles") > cycles; });
  ec.ref()->set_rate(0.01);
  sleepUntil(nowNs() + kNsPerSec / 10);
  ec.deactivate();
  double deactivate = millisecondsUntil([&] { return ec.state() == RTC::INACTIVE_STATE; });
  manager->deleteComponent(comp);
  if (activate < 0 || rate < 0 || deactivate < 0) return -1.0;
  return std::max(activate, std::max(rate, deactivate));
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
      seconds = std::max(1, std::atoi(argv[i] + 10));
    }
  }

  char prog[] = "ec_bench";
  char opt[] = "-o";
  char naming[] = "naming.enable:NO";
  char rate[] = "exec_cxt.periodic.rate:1000";
  char type[] = "exec_cxt.periodic.type:PeriodicExecutionContext";
  char* margv[] = {prog, opt, naming, opt, rate, opt, type, 0};
  RTC::Manager* manager = RTC::Manager::init(7, margv);
  coil::Properties profile(trivial_spec);
  manager->registerFactory(profile, RTC::Create<Trivial>, RTC::Delete<Trivial>);
  manager->activateManager();
  manager->runManager(true);
  RTC::RTObject_impl* comp = manager->createComponent("Trivial");
  if (comp == 0) {
    std::fprintf(stderr, "ec_bench: cannot create the component\n");
    return 1;
  }
  peer::Context ec = peer::Component(comp->getObjRef(), "Trivial0").context(0);
  ec.activate();

  int priority = std::atoi(manager->getConfig().getProperty("exec_cxt.periodic.priority").c_str());
  std::printf(
      "bare loop and periodic context, %d s at 1 kHz, %s ...\n", seconds,
      priority > 0 ? ("SCHED_FIFO " + std::to_string(priority)).c_str() : "ordinary scheduling");
  std::fflush(stdout);
  // Settle for a second, then measure over whole periods.
  sleepUntil(nowNs() + kNsPerSec);
  Lateness bare;
  std::vector<long long> late(static_cast<size_t>(seconds) * 1000 + 16);
  std::thread bare_thread([&] {
    if (!scheduleLikeContext(priority)) {
      std::printf("bare loop: scheduling refused, ordinary scheduling\n");
    }
    bare = bareLoop(seconds, late);
  });
  const peer::ContextStats before = ec.stats();
  long long t0 = nowNs();
  long allocations0 = testsupport::processAllocations();
  sleepUntil(t0 + static_cast<long long>(seconds) * kNsPerSec);
  long allocations = testsupport::processAllocations() - allocations0;
  bare_thread.join();
  const peer::ContextStats after = ec.stats();
  double cycles = figure(after, "stats.cycles") - figure(before, "stats.cycles");
  double ec_p99 = figure(after, "stats.lateness_us.p99");
  double ec_max = figure(after, "stats.lateness_us.max");
  double overruns = figure(after, "stats.overruns");
  double ratio = bare.p99_us > 0 ? ec_p99 / bare.p99_us : 0.0;
  double expected = 1000.0 * seconds;

  std::printf("bare loop:        lateness p99 %8.1f us, max %8.1f us\n", bare.p99_us, bare.max_us);
  std::printf("periodic context: lateness p99 %8.1f us, max %8.1f us, overruns %.0f\n", ec_p99,
              ec_max, overruns);
  std::printf("p99 ratio context/bare: %.2f (target <= 1.2) %s\n", ratio,
              ratio <= 1.2 ? "ok" : "MISSED");
  std::printf("passes in %d s: %.0f (target %.0f +- 1) %s\n", seconds, cycles, expected,
              cycles >= expected - 1 && cycles <= expected + 1 ? "ok" : "MISSED");
  std::printf("heap allocations while running: %ld (target 0) %s\n", allocations,
              allocations == 0 ? "ok" : "MISSED");
  double slow = slowRequestMs(manager);
  std::printf(
      "requests at 0.01 Hz (activate, new rate, deactivate): slowest %.1f ms "
      "(target <= 100) %s\n",
      slow, slow >= 0 && slow <= 100.0 ? "ok" : "MISSED");
  manager->shutdown();
  return 0;
}
