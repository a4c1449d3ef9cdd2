// A process with one data port for the multi-process port tests.
//   ports_peer reader <ior-file>
//     An InPort<TimedDoubleSeq> "in" read every millisecond; prints
//     "got <sec> <length>" for every new sample whose data[i] == sec + i,
//     "bad <sec> <length>" for any other.
//   ports_peer writer <ior-file> <length> <period-us>
//     An OutPort<TimedDoubleSeq> "out" written every period with sec = the
//     cycle number and data[i] = sec + i; every 100 ms prints
//     "cycles=<n> connectors=<c> ok=<k> max_us=<longest write() since the
//     last line>".
// Both write their port's IOR to <ior-file> and run until SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <chrono>
#include <unistd.h>

#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onTerm(int) { g_stop = 1; }

void publish(const char* path, RTC::PortBase& port) {
  CORBA::String_var ior = RTC::Manager::instance().getORB()->object_to_string(port.getPortRef());
  const std::string temp = std::string(path) + ".tmp";
  std::ofstream(temp) << ior << std::endl;
  std::rename(temp.c_str(), path);
}

bool wellFormed(const RTC::TimedDoubleSeq& value) {
  for (CORBA::ULong i = 0; i < value.data.length(); ++i) {
    if (value.data[i] != static_cast<double>(value.tm.sec) + i) return false;
  }
  return true;
}

int runReader(const char* ior_file) {
  RTC::TimedDoubleSeq value;
  RTC::InPort<RTC::TimedDoubleSeq> port("in", value);
  publish(ior_file, port);
  long last = -1;
  while (!g_stop) {
    if (port.read() && static_cast<long>(value.tm.sec) != last) {
      last = static_cast<long>(value.tm.sec);
      std::printf("%s %ld %lu\n", wellFormed(value) ? "got" : "bad", last,
                  static_cast<unsigned long>(value.data.length()));
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

int runWriter(const char* ior_file, long length, long period_us) {
  RTC::TimedDoubleSeq value;
  value.data.length(static_cast<CORBA::ULong>(length));
  RTC::OutPort<RTC::TimedDoubleSeq> port("out", value);
  publish(ior_file, port);
  const auto period = std::chrono::microseconds(period_us);
  auto next = std::chrono::steady_clock::now();
  auto report = next + std::chrono::milliseconds(100);
  long cycles = 0;
  long ok = 0;
  long max_us = 0;
  while (!g_stop) {
    ++cycles;
    value.tm.sec = static_cast<CORBA::ULong>(cycles);
    for (long i = 0; i < length; ++i) value.data[static_cast<CORBA::ULong>(i)] = cycles + i;
    const auto start = std::chrono::steady_clock::now();
    if (port.write()) ++ok;
    const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
    if (took > max_us) max_us = took;
    if (start >= report) {
      std::printf("cycles=%ld connectors=%lu ok=%ld max_us=%ld\n", cycles,
                  static_cast<unsigned long>(port.connectorCount()), ok, max_us);
      std::fflush(stdout);
      max_us = 0;
      report += std::chrono::milliseconds(100);
    }
    next += period;
    std::this_thread::sleep_until(next);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ports_peer reader|writer <ior-file> [length period-us]\n");
    return 2;
  }
  const std::string role = argv[1];
  const char* args[] = {"ports_peer", "-o", "naming.enable:NO", "-o",
                        "manager.shutdown_on_nortcs:NO"};
  RTC::Manager* manager = RTC::Manager::init(5, const_cast<char**>(args));
  manager->activateManager();
  manager->runManager(true);
  std::signal(SIGTERM, onTerm);
  std::signal(SIGINT, onTerm);
  int status = 2;
  if (role == "reader") {
    status = runReader(argv[2]);
  } else if (role == "writer" && argc == 5) {
    status = runWriter(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  }
  // Leave without tearing down the ORB under threads that may still call in.
  std::fflush(stdout);
  _exit(status);
}
