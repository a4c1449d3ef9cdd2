// Data ports between two processes on loopback, beside the bare ORB.
//
// 1. Round trip of a 23-double sample: write() on a flush connection to the
//    peer, whose loop reads it and writes it back on a flush connection,
//    until read() returns it here; beside the same exchange done with raw
//    InPortCdr put() calls carrying the same CDR bytes between servants
//    that only copy them. Target: ratio of medians at most 1.3. Both
//    processes serve on a Unix-domain socket beside TCP, so these trips go
//    over the socket; the same trips over TCP loopback alone (a second pair
//    of processes with the socket off) are printed beside them.
// 2. A 1 kHz cycle that writes a 307200-double sample (2.4 MB), connected
//    to the peer on a "new" subscription, beside the same cycle
//    unconnected. Target: ratio of the p99 cycle periods at most 1.2.
// 3. Removing every connection of an in-port (disconnect_all) that holds
//    10000 push connections, beside the same with 1000. Targets: 10000
//    removed in at most 2 s, and at most 20 times the time of 1000 (the
//    cost of one removal does not grow with the number of connections).
//
// Run without arguments; the program starts its own peer (--peer <dir>
// [tcp]) and, for the TCP figures, a second copy of itself (--tcp-trips).
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <peer/cdr_codec.h>
#include <peer/connection.h>
#include <peer/failure.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

namespace {

typedef std::chrono::steady_clock Clock;

const CORBA::ULong kJoints = 23;
const CORBA::ULong kImage = 307200;
// Round trips of each kind, the first kWarmUp of them not counted. The
// peer's echo loops spin for exactly this many and then stop, so they take
// no processor time from the cycle measured afterwards.
const int kRounds = 20000;
const int kWarmUp = 1000;

// True in the processes that measure the round trips over TCP alone.
bool g_tcpOnly = false;

void startManager() {
  const char* args[] = {"ports_bench",
                        "-o",
                        "naming.enable:NO",
                        "-o",
                        "manager.shutdown_on_nortcs:NO",
                        "-o",
                        "corba.endpoints: 127.0.0.1:, unix:off"};
  RTC::Manager* manager = RTC::Manager::init(g_tcpOnly ? 7 : 5, const_cast<char**>(args));
  manager->activateManager();
}

CORBA::ORB_ptr orb() { return RTC::Manager::instance().getORB(); }

std::string iorOf(CORBA::Object_ptr object) {
  CORBA::String_var ior = orb()->object_to_string(object);
  return std::string(ior);
}

template <class Ref>
typename Ref::_ptr_type resolve(const std::string& ior) {
  CORBA::Object_var object = orb()->string_to_object(ior.c_str());
  return Ref::_narrow(object);
}

// An InPortCdr that copies what it is sent into storage it keeps, and
// raises a flag.
class RawReceiver : public virtual POA_OpenRTM::InPortCdr,
                    public virtual PortableServer::RefCountServantBase {
 public:
  RawReceiver() { bytes_.reserve(4096); }
  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override {
    std::lock_guard<std::mutex> guard(mutex_);
    bytes_.assign(data.get_buffer(), data.get_buffer() + data.length());
    arrived_ = true;
    return OpenRTM::PORT_OK;
  }
  bool take(std::vector<unsigned char>& out) {
    if (!arrived_) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    out.assign(bytes_.begin(), bytes_.end());
    arrived_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<unsigned char> bytes_;
  std::atomic<bool> arrived_{false};
};

OpenRTM::InPortCdr_ptr activate(RawReceiver* servant) {
  PortableServer::POA_ptr poa = RTC::Manager::instance().getPOA();
  PortableServer::ObjectId_var oid = poa->activate_object(servant);
  CORBA::Object_var object = poa->id_to_reference(oid);
  return OpenRTM::InPortCdr::_narrow(object);
}

// Joins the two ports by the peer library's push connection; false, with the
// reason on standard error, when that fails.
bool connect(RTC::PortService_ptr out, RTC::PortService_ptr in, const char* subscription) {
  peer::PushOptions options;
  options.subscription = subscription;
  try {
    peer::pushConnect(peer::portInfo(out, "the out-port"), peer::portInfo(in, "the in-port"),
                      options);
    return true;
  } catch (const peer::Failure& e) {
    std::fprintf(stderr, "ports_bench: %s\n", e.what());
    return false;
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    result.push_back(text.substr(start, end - start));
  }
  return result;
}

void writeAtomically(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  std::ofstream(temp) << text;
  std::rename(temp.c_str(), path.c_str());
}

// The peer: echoes samples of "in" to "out", echoes raw puts back to the
// main process's raw receiver, and reads "image" every millisecond.
int runPeer(const std::string& dir) {
  startManager();
  RTC::TimedDoubleSeq echo;
  RTC::TimedDoubleSeq image;
  RTC::InPort<RTC::TimedDoubleSeq> in("in", echo);
  RTC::OutPort<RTC::TimedDoubleSeq> out("out", echo);
  RTC::InPort<RTC::TimedDoubleSeq> image_in("image", image);
  RawReceiver raw;
  OpenRTM::InPortCdr_var raw_ref = activate(&raw);
  std::string main_raw_ior;
  while ((main_raw_ior = readFile(dir + "/main_raw.ior")).empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  OpenRTM::InPortCdr_var main_raw = resolve<OpenRTM::InPortCdr>(main_raw_ior);
  writeAtomically(dir + "/peer.ior", iorOf(in.getPortRef()) + "\n" + iorOf(out.getPortRef()) +
                                         "\n" + iorOf(raw_ref) + "\n" +
                                         iorOf(image_in.getPortRef()) + "\n");
  std::thread raw_echo([&] {
    std::vector<unsigned char> bytes;
    OpenRTM::CdrData data;
    for (int echoed = 0; echoed < kRounds + kWarmUp;) {
      if (!raw.take(bytes)) continue;
      data.length(static_cast<CORBA::ULong>(bytes.size()));
      std::memcpy(data.get_buffer(), bytes.data(), bytes.size());
      main_raw->put(data);
      ++echoed;
    }
  });
  std::thread image_reader([&] {
    for (;;) {
      image_in.read();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int echoed = 0; echoed < kRounds + kWarmUp;) {
    if (in.isNew() && in.read()) {
      out.write();
      ++echoed;
    }
  }
  raw_echo.join();
  image_reader.join();
  return 0;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * (values.size() - 1))];
}

struct Timing {
  double median;
  double p99;
  double mean;
};

Timing summary(const std::vector<double>& us) {
  double sum = 0.0;
  for (double value : us) sum += value;
  return {percentile(us, 0.5), percentile(us, 0.99), sum / static_cast<double>(us.size())};
}

// Cycle periods (start to start, µs) of `cycles` cycles at 1 kHz running
// `work`, sleeping to absolute deadlines, with the scheduling that the
// periodic execution context gives its thread (SCHED_FIFO 50 when the system
// allows it).
template <class Work>
std::vector<double> cyclePeriods(int cycles, Work work) {
  sched_param realtime;
  realtime.sched_priority = 50;
  const bool fifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime) == 0;
  std::vector<double> periods;
  periods.reserve(static_cast<std::size_t>(cycles));
  auto next = Clock::now();
  auto last = next;
  for (int i = 0; i <= cycles; ++i) {
    const auto start = Clock::now();
    if (i > 0) periods.push_back(std::chrono::duration<double, std::micro>(start - last).count());
    last = start;
    work();
    next += std::chrono::milliseconds(1);
    std::this_thread::sleep_until(next);
  }
  if (fifo) {
    sched_param ordinary;
    ordinary.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
  }
  return periods;
}

// Seconds that disconnect_all takes on an in-port with `count` push
// connections (each listing only the in-port, so no peer is called).
double removalSeconds(int count) {
  RTC::TimedDoubleSeq value;
  RTC::InPort<RTC::TimedDoubleSeq> port("many_in", value);
  port.setConnectionLimit(-1);
  const RTC::ConnectorProfile base =
      peer::pushProfile("many", peer::portList({port.getPortRef()}), peer::PushOptions());
  for (int i = 0; i < count; ++i) {
    RTC::ConnectorProfile prof = base;
    if (port.connect(prof) != RTC::RTC_OK) {
      std::fprintf(stderr, "ports_bench: connection %d of %d refused\n", i, count);
      return -1.0;
    }
  }
  const Clock::time_point start = Clock::now();
  port.disconnect_all();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return port.connectorCount() == 0 ? seconds : -1.0;
}

int runMain() {
  char dir_template[] = "/tmp/ports_benchXXXXXX";
  const std::string dir = mkdtemp(dir_template);
  startManager();
  RawReceiver raw;
  OpenRTM::InPortCdr_var raw_ref = activate(&raw);
  writeAtomically(dir + "/main_raw.ior", iorOf(raw_ref));

  const pid_t peer = fork();
  if (peer == 0) {
    execl("/proc/self/exe", "ports_bench", "--peer", dir.c_str(), g_tcpOnly ? "tcp" : "unix",
          static_cast<char*>(0));
    _exit(127);
  }
  std::vector<std::string> iors;
  for (int i = 0; i < 1000 && iors.size() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    iors = lines(readFile(dir + "/peer.ior"));
  }
  if (iors.size() < 4) {
    std::fprintf(stderr, "ports_bench: the peer did not start\n");
    kill(peer, SIGKILL);
    return 1;
  }
  RTC::PortService_var peer_in = resolve<RTC::PortService>(iors[0]);
  RTC::PortService_var peer_out = resolve<RTC::PortService>(iors[1]);
  OpenRTM::InPortCdr_var peer_raw = resolve<OpenRTM::InPortCdr>(iors[2]);
  RTC::PortService_var peer_image = resolve<RTC::PortService>(iors[3]);

  RTC::TimedDoubleSeq sent;
  RTC::TimedDoubleSeq back;
  sent.data.length(kJoints);
  RTC::OutPort<RTC::TimedDoubleSeq> out("out", sent);
  RTC::InPort<RTC::TimedDoubleSeq> in("in", back);
  if (!connect(out.getPortRef(), peer_in, "flush") ||
      !connect(peer_out, in.getPortRef(), "flush")) {
    std::fprintf(stderr, "ports_bench: connecting to the peer failed\n");
    kill(peer, SIGKILL);
    return 1;
  }

  const int rounds = kRounds;
  std::vector<double> ports_us;
  std::vector<double> raw_us;
  ports_us.reserve(rounds);
  raw_us.reserve(rounds);
  int lost = 0;
  for (int i = 0; i < rounds + kWarmUp; ++i) {
    sent.tm.sec = static_cast<CORBA::ULong>(i);
    const auto start = Clock::now();
    out.write();
    while (!in.isNew()) {
    }
    in.read();
    const auto end = Clock::now();
    if (back.tm.sec != sent.tm.sec) ++lost;
    if (i >= kWarmUp)
      ports_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }

  OpenRTM::CdrData data;
  peer::cdrEncode(sent, data);
  std::vector<unsigned char> echoed;
  for (int i = 0; i < rounds + kWarmUp; ++i) {
    const auto start = Clock::now();
    peer_raw->put(data);
    while (!raw.take(echoed)) {
    }
    const auto end = Clock::now();
    if (i >= kWarmUp)
      raw_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }

  const Timing ports = summary(ports_us);
  const Timing bare = summary(raw_us);
  if (g_tcpOnly) {
    std::printf("%.1f %.1f %.1f %.1f\n", ports.median, ports.p99, bare.median, bare.p99);
    kill(peer, SIGKILL);
    waitpid(peer, 0, 0);
    std::remove((dir + "/main_raw.ior").c_str());
    std::remove((dir + "/peer.ior").c_str());
    rmdir(dir.c_str());
    std::fflush(stdout);
    _exit(0);
  }
  std::string over_tcp;
  char self[4096];
  const ssize_t self_size = readlink("/proc/self/exe", self, sizeof(self) - 1);
  FILE* child = 0;
  if (self_size > 0) {
    self[self_size] = '\0';
    child = popen(("'" + std::string(self) + "' --tcp-trips").c_str(), "r");
  }
  if (child != 0) {
    char line[256];
    while (std::fgets(line, sizeof(line), child) != nullptr) over_tcp = line;
    pclose(child);
  }
  double tcp[4] = {0.0, 0.0, 0.0, 0.0};
  const bool have_tcp =
      std::sscanf(over_tcp.c_str(), "%lf %lf %lf %lf", &tcp[0], &tcp[1], &tcp[2], &tcp[3]) == 4;

  RTC::TimedDoubleSeq image;
  image.data.length(kImage);
  RTC::OutPort<RTC::TimedDoubleSeq> image_out("image_out", image);
  const int cycles = 3000;
  const Timing unconnected = summary(cyclePeriods(cycles, [&] { image_out.write(); }));
  if (!connect(image_out.getPortRef(), peer_image, "new")) {
    std::fprintf(stderr, "ports_bench: connecting image_out failed\n");
    kill(peer, SIGKILL);
    return 1;
  }
  std::vector<double> write_us;
  write_us.reserve(cycles);
  const Timing connected = summary(cyclePeriods(cycles, [&] {
    const auto start = Clock::now();
    image_out.write();
    write_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }));
  const Timing write_time = summary(write_us);

  const double trip_ratio = ports.median / bare.median;
  const double cycle_ratio = connected.p99 / unconnected.p99;
  std::printf("round trip, 23 doubles (%d rounds)     median us   p99 us\n", rounds);
  std::printf("  data ports, flush both ways         %9.1f %8.1f\n", ports.median, ports.p99);
  std::printf("  raw InPortCdr put, same bytes       %9.1f %8.1f\n", bare.median, bare.p99);
  if (have_tcp) {
    std::printf("  over TCP loopback alone:\n");
    std::printf("    data ports, flush both ways       %9.1f %8.1f\n", tcp[0], tcp[1]);
    std::printf("    raw InPortCdr put, same bytes     %9.1f %8.1f\n", tcp[2], tcp[3]);
    std::printf("  Unix socket over TCP, medians: data ports %.2f, raw put %.2f\n",
                ports.median / tcp[0], bare.median / tcp[2]);
  } else {
    std::printf("  (the round trips over TCP alone could not be measured)\n");
  }
  std::printf("  ratio of medians %.2f (target <= 1.3) %s%s\n", trip_ratio,
              trip_ratio <= 1.3 ? "ok" : "OVER", lost ? ", echo mismatches seen" : "");
  std::printf("1 kHz cycle writing image_out, 2.4 MB (%d cycles)   p50 period us   p99 period us\n",
              cycles);
  std::printf("  unconnected                         %9.1f %8.1f\n", unconnected.median,
              unconnected.p99);
  std::printf("  connected, subscription new         %9.1f %8.1f\n", connected.median,
              connected.p99);
  std::printf("  (connected write() itself: median %.1f us, p99 %.1f us, mean %.1f us)\n",
              write_time.median, write_time.p99, write_time.mean);
  std::printf("  ratio of p99 periods %.2f (target <= 1.2) %s\n", cycle_ratio,
              cycle_ratio <= 1.2 ? "ok" : "OVER");

  const double few = removalSeconds(1000);
  const double many = removalSeconds(10000);
  const double growth = few > 0.0 ? many / few : 0.0;
  const bool removal_ok = few >= 0.0 && many >= 0.0 && many <= 2.0 && growth <= 20.0;
  std::printf("removing every connection of an in-port (disconnect_all)   seconds\n");
  std::printf("  1000 connections                    %9.3f\n", few);
  std::printf("  10000 connections                   %9.3f (target <= 2) %s\n", many,
              many >= 0.0 && many <= 2.0 ? "ok" : "OVER");
  std::printf("  10000 over 1000 %.1f (target <= 20, linear 10) %s\n", growth,
              growth <= 20.0 ? "ok" : "OVER");

  kill(peer, SIGKILL);
  waitpid(peer, 0, 0);
  std::remove((dir + "/main_raw.ior").c_str());
  std::remove((dir + "/peer.ior").c_str());
  rmdir(dir.c_str());
  std::fflush(stdout);
  _exit(trip_ratio <= 1.3 && cycle_ratio <= 1.2 && removal_ok ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--peer") {
    g_tcpOnly = std::string(argv[3]) == "tcp";
    return runPeer(argv[2]);
  }
  if (argc == 2 && std::string(argv[1]) == "--tcp-trips") g_tcpOnly = true;
  return runMain();
}
