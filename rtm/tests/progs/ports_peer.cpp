// A process with one data port for the multi-process port tests.
//   ports_peer reader <ior-file> [-o key:value ...]
//     An InPort<TimedDoubleSeq> "in" read every millisecond; prints
//     "got <sec> <length>" for every new sample whose data[i] == sec + i,
//     "bad <sec> <length>" for any other.
//   ports_peer writer <ior-file> <length> <period-us> [-o key:value ...]
//     A component "PeerWriter0" whose OutPort<TimedDoubleSeq> "out" is
//     written every period with sec = the cycle number and data[i] = sec + i;
//     every 100 ms prints "cycles=<n> connectors=<c> ok=<k> max_us=<longest
//     write() since the last line>". The -o options go to the manager, so
//     its configuration reaches the port as in any component.
//   Both write their port's IOR to <ior-file> and run until SIGTERM.
//   ports_peer sender <peer-ior-file> <count> out,in|in,out [key=value ...]
//     Connects an OutPort<TimedDoubleSeq> to the port whose IOR is in
//     <peer-ior-file> (a push flush connection over the ports in the order
//     given, with the key=value entries added), prints "connect <code>",
//     writes <count> samples (sec = 1, 2, ...; data[i] = sec + i), prints
//     "wrote <successful writes>", disconnects, prints "disconnect <code>"
//     and ends.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

#include <vector>

#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/NVUtil.h>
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

class PeerWriter : public RTC::DataFlowComponentBase {
 public:
  explicit PeerWriter(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager), m_port("out", m_value) {}
  RTC::ReturnCode_t onInitialize() override {
    addOutPort("out", m_port);
    return RTC::RTC_OK;
  }
  RTC::TimedDoubleSeq m_value;
  RTC::OutPort<RTC::TimedDoubleSeq> m_port;
};

const char* writer_spec[] = {"implementation_id",
                             "PeerWriter",
                             "type_name",
                             "PeerWriter",
                             "description",
                             "port test writer",
                             "version",
                             "1.0",
                             "vendor",
                             "Tests",
                             "category",
                             "Test",
                             "",
                             ""};

int runWriter(const char* ior_file, long length, long period_us) {
  RTC::Manager& manager = RTC::Manager::instance();
  coil::Properties spec(writer_spec);
  manager.registerFactory(spec, RTC::Create<PeerWriter>, RTC::Delete<PeerWriter>);
  PeerWriter* component = dynamic_cast<PeerWriter*>(manager.createComponent("PeerWriter"));
  if (component == 0) {
    std::fprintf(stderr, "ports_peer: no PeerWriter component\n");
    return 1;
  }
  RTC::TimedDoubleSeq& value = component->m_value;
  RTC::OutPort<RTC::TimedDoubleSeq>& port = component->m_port;
  value.data.length(static_cast<CORBA::ULong>(length));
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

void writeSample(RTC::TimedDoubleSeq& value, CORBA::ULong sec) {
  value.tm.sec = sec;
  for (CORBA::ULong i = 0; i < value.data.length(); ++i) value.data[i] = sec + i;
}

int runSender(const char* peer_ior_file, long count, const std::string& order,
              const std::vector<std::string>& entries) {
  std::ifstream in(peer_ior_file);
  std::string ior;
  std::getline(in, ior);
  RTC::PortService_var peer;
  try {
    CORBA::Object_var object = RTC::Manager::instance().getORB()->string_to_object(ior.c_str());
    peer = RTC::PortService::_narrow(object);
  } catch (const CORBA::Exception& e) {
    std::fprintf(stderr, "ports_peer: no port in %s (%s)\n", peer_ior_file, e._name());
    return 1;
  }
  RTC::TimedDoubleSeq value;
  value.data.length(3);
  RTC::OutPort<RTC::TimedDoubleSeq> port("out", value);

  RTC::ConnectorProfile prof;
  prof.name = CORBA::string_dup("sender");
  prof.connector_id = CORBA::string_dup("");
  prof.ports.length(2);
  const bool out_first = order == "out,in";
  prof.ports[out_first ? 0 : 1] = RTC::PortService::_duplicate(port.getPortRef());
  prof.ports[out_first ? 1 : 0] = RTC::PortService::_duplicate(peer);
  std::vector<std::string> all = {"dataport.interface_type=corba_cdr",
                                  "dataport.dataflow_type=push",
                                  "dataport.subscription_type=flush"};
  all.insert(all.end(), entries.begin(), entries.end());
  for (const std::string& entry : all) {
    const std::string::size_type eq = entry.find('=');
    const CORBA::ULong n = prof.properties.length();
    prof.properties.length(n + 1);
    prof.properties[n] = NVUtil::newNV(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str());
  }
  const RTC::ReturnCode_t connected = port.connect(prof);
  std::printf("connect %d\n", static_cast<int>(connected));
  long ok = 0;
  for (long i = 1; i <= count; ++i) {
    writeSample(value, static_cast<CORBA::ULong>(i));
    if (port.write()) ++ok;
  }
  std::printf("wrote %ld\n", ok);
  if (connected == RTC::RTC_OK) {
    std::printf("disconnect %d\n", static_cast<int>(port.disconnect(prof.connector_id)));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ports_peer reader|writer|sender ... (see the source)\n");
    return 2;
  }
  const std::string role = argv[1];
  std::vector<const char*> args = {"ports_peer", "-o", "naming.enable:NO", "-o",
                                   "manager.shutdown_on_nortcs:NO"};
  std::vector<std::string> rest(argv + 2, argv + argc);
  if (role == "writer" || role == "reader") {
    for (std::size_t i = role == "writer" ? 3 : 1; i + 1 < rest.size(); i += 2) {
      args.push_back(rest[i].c_str());
      args.push_back(rest[i + 1].c_str());
    }
  }
  RTC::Manager* manager =
      RTC::Manager::init(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  manager->activateManager();
  manager->runManager(true);
  std::signal(SIGTERM, onTerm);
  std::signal(SIGINT, onTerm);
  int status = 2;
  if (role == "reader") {
    status = runReader(argv[2]);
  } else if (role == "writer" && argc >= 5) {
    status = runWriter(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  } else if (role == "sender" && argc >= 5) {
    status = runSender(argv[2], std::atol(argv[3]), argv[4],
                       std::vector<std::string>(argv + 5, argv + argc));
  }
  // Leave without tearing down the ORB under threads that may still call in.
  std::fflush(stdout);
  _exit(status);
}
