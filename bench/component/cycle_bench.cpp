// Cost of one control cycle beside the cost of its log writes alone. The
// cycle is onExecute of an activated controller with nothing connected,
// with its five data-log lines; it runs in rounds interleaved with rounds of
// five bare write() calls of the same five lines, to files opened as the
// logs are. The program prints the time per cycle of each, their ratio
// (target: at most 2.0) and the heap allocations per cycle (target: none),
// and exits with status 1 when a target is missed.
#include "harness.h"
#include "testsupport/allocation_counter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const int kRounds = 15;
const int kCyclesPerRound = 2000;
const double kRatioTarget = 2.0;
const char* const kLogs[] = {"log_input.dat", "log_q_ref.dat", "log_output.dat", "log_q_cur.dat",
                             "log_q_ref_out.dat"};

// A steady operator: the base at rest, the arms a little off their
// current angles, so that every log line carries a mix of numbers.
void setSamples(harness::ControllerProbe& probe) {
  const double ref[23] = {0.125, -0.5,   0.0625, 0,     12.5, 0,      10.25, -33.75,
                          45.5,  -5.125, 60,     -72.5, 3.5,  -10.25, 33.75, -45.5,
                          5.125, -60,    72.5,   -3.5,  8.75, 0,      0};
  for (CORBA::ULong i = 0; i < 23; ++i) probe.m_q_arm_ref_in.data[i] = ref[i];
  probe.m_q_cur_in.data[0] = -0.0727;
  probe.m_q_cur_in.data[1] = 0.2911;
  for (CORBA::ULong j = 2; j < 23; ++j) {
    const CORBA::ULong entry = j <= 8 ? j + 4 : j <= 16 ? j + 3 : 20;
    probe.m_q_cur_in.data[j] = ref[entry] / 180 * 3.1415 + 0.0123 * (j % 5);
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  harness::ControllerProbe* probe = harness::createProbe(TABRIMON_CONFIG_DIR);
  RTC::RTObject_var reference = harness::referenceOf(probe);
  harness::Context context(reference);
  if (context.activate() != RTC::RTC_OK) {
    std::fprintf(stderr, "cannot activate the controller\n");
    return 1;
  }
  setSamples(*probe);
  for (int i = 0; i < 200; ++i) probe->onExecute(0);

  // The bytes of one cycle's lines, and files to write them to bare.
  std::vector<std::string> lines;
  for (const char* log : kLogs) lines.push_back(harness::logLines(log).back() + "\n");
  const std::string scratch = harness::startDir() + "/bench_bare_writes";
  std::vector<int> fds;
  for (const char* log : kLogs) {
    const std::string path = scratch + "." + log;
    fds.push_back(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666));
    if (fds.back() < 0) {
      std::fprintf(stderr, "cannot open %s\n", path.c_str());
      return 1;
    }
  }

  std::vector<double> cycle_ns;
  std::vector<double> write_ns;
  long allocations = 0;
  for (int round = 0; round < kRounds; ++round) {
    Clock::time_point start;
    Clock::time_point end;
    allocations += testsupport::allocationsDuring([&] {
      start = Clock::now();
      for (int n = 0; n < kCyclesPerRound; ++n) probe->onExecute(0);
      end = Clock::now();
    });
    cycle_ns.push_back(std::chrono::duration<double, std::nano>(end - start).count() /
                       kCyclesPerRound);

    start = Clock::now();
    for (int n = 0; n < kCyclesPerRound; ++n) {
      for (int i = 0; i < 5; ++i) {
        if (::write(fds[i], lines[i].data(), lines[i].size()) < 0) return 1;
      }
    }
    end = Clock::now();
    write_ns.push_back(std::chrono::duration<double, std::nano>(end - start).count() /
                       kCyclesPerRound);
  }
  for (int fd : fds) ::close(fd);
  for (const char* log : kLogs) ::unlink((scratch + "." + log).c_str());

  const double cycle = median(cycle_ns);
  const double writes = median(write_ns);
  const double ratio = cycle / writes;
  const double per_cycle = static_cast<double>(allocations) / (kRounds * kCyclesPerRound);
  const bool fast = ratio <= kRatioTarget;
  const bool quiet = allocations == 0;
  std::printf("cycle (onExecute with its 5 log lines): %8.0f ns\n", cycle);
  std::printf("5 bare write() calls of the same lines:  %8.0f ns\n", writes);
  std::printf("ratio: %.2f (target: at most %.1f) %s\n", ratio, kRatioTarget,
              fast ? "met" : "MISSED");
  std::printf("heap allocations per cycle: %g (target: 0) %s\n", per_cycle,
              quiet ? "met" : "MISSED");
  context.deactivate();
  return fast && quiet ? 0 : 1;
}
