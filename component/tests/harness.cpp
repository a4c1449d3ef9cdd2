/*
 * Hosts a middleware manager in the test process, creates components through its factories and
 * joins their data ports over CORBA, so that a test decides when each cycle runs. Creating either
 * component starts the manager on first use; connectAll then finds ports by name and links them,
 * after which samples sent by the peer reach the controller and its outputs come back on a tick.
 * The working directory captured at start-up is shared by createProbe, which returns to it, and by
 * the log readers. Failures of the peer library become nil references or return codes in the
 * lookup and connect helpers, but pass through Context as exceptions.
 */
#include "harness.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <peer/connection.h>
#include <peer/failure.h>

#include "testsupport/manager.h"

namespace harness {

const PortRow kPorts[12] = {{"q_arm_ref_in", "DataInPort", "TimedDoubleSeq"},
                            {"q_hand_ref_in", "DataInPort", "TimedDoubleSeq"},
                            {"dq_odv_ref_in", "DataInPort", "TimedDoubleSeq"},
                            {"q_cur_in", "DataInPort", "TimedDoubleSeq"},
                            {"image_in", "DataInPort", "TimedLongSeq"},
                            {"q_cur_out", "DataOutPort", "TimedDoubleSeq"},
                            {"q_hand_cur_out", "DataOutPort", "TimedDoubleSeq"},
                            {"q_camera_out", "DataOutPort", "TimedDoubleSeq"},
                            {"q_ref_out", "DataOutPort", "TimedDoubleSeq"},
                            {"dq_ref_out", "DataOutPort", "TimedDoubleSeq"},
                            {"ddq_ref_out", "DataOutPort", "TimedDoubleSeq"},
                            {"image_out", "DataOutPort", "TimedDoubleSeq"}};

namespace {

// The profile of a test component type.
coil::Properties profile(const char* type_name) {
  const char* const entries[][2] = {{"implementation_id", type_name},
                                    {"type_name", type_name},
                                    {"description", "test component"},
                                    {"version", "1.0.0"},
                                    {"vendor", "tests"},
                                    {"category", "tests"},
                                    {"activity_type", "PERIODIC"},
                                    {"kind", "DataFlowComponent"},
                                    {"max_instance", "0"},
                                    {"language", "C++"},
                                    {"lang_type", "compile"}};
  coil::Properties result;
  for (const auto& entry : entries) result.setDefault(entry[0], entry[1]);
  return result;
}

// A failure throws, and because start_dir is initialized from here before main, it ends the
// program before a test runs.
std::string currentDir() {
  char path[4096];
  if (::getcwd(path, sizeof path) == NULL) throw std::runtime_error("getcwd failed");
  return path;
}

// Captured before main, before any test changes the working directory.
const std::string start_dir = currentDir();

// The length is set first because a CORBA sequence may only be indexed below its length. Vectors
// are sent at their own size, so a test can deliver a short sample, such as 21 angles instead of
// 23.
void assign(RTC::TimedDoubleSeq& sample, const std::vector<double>& values) {
  sample.data.length(static_cast<CORBA::ULong>(values.size()));
  for (CORBA::ULong i = 0; i < sample.data.length(); ++i) sample.data[i] = values[i];
}

void changeDir(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) throw std::runtime_error("cannot change to " + dir);
}

// The peer's in-ports are named after the controller's out-ports.
const char* const kOutputs[] = {"q_ref_out", "dq_ref_out",     "ddq_ref_out",
                                "q_cur_out", "q_hand_cur_out", "q_camera_out"};

}  // namespace

// The inputs are created here so that onInitialize has ports to register. Each sits behind a
// unique_ptr and so keeps its address, which matters because its port is bound to the sample
// beside it.
Peer::Peer(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager), m_ref("ref"), m_cur("cur") {
  for (const char* name : kOutputs) m_inputs[name].reset(new Input(name));
}

RTC::ReturnCode_t Peer::onInitialize() {
  addOutPort("ref", m_ref.port);
  addOutPort("cur", m_cur.port);
  for (const char* name : kOutputs) addInPort(name, m_inputs[name]->port);
  return RTC::RTC_OK;
}

void Peer::sendReference(const std::vector<double>& values) {
  assign(m_ref.sample, values);
  m_ref.port.write();
}

void Peer::sendCurrent(const std::vector<double>& values) {
  assign(m_cur.sample, values);
  m_cur.port.write();
}

// An unknown port name throws instead of returning false, so a misspelt name cannot pass for
// missing data. When nothing arrived, values is left untouched.
bool Peer::received(const std::string& controller_port, std::vector<double>& values) {
  const auto found = m_inputs.find(controller_port);
  if (found == m_inputs.end()) throw std::invalid_argument("no peer port for " + controller_port);
  Input& input = *found->second;
  // In the loop, read() must stand before any: with the operands swapped, the short circuit would
  // skip every read after the first success and isNew() might never turn false. Three queued
  // samples thus take three reads, and the last one stays in input.sample.
  bool any = false;
  while (input.port.isNew()) any = input.port.read() || any;
  if (!any) return false;
  values.assign(input.sample.data.length(), 0.0);
  for (CORBA::ULong i = 0; i < input.sample.data.length(); ++i) values[i] = input.sample.data[i];
  return true;
}

RTC::Manager& manager() {
  // The static's initializer runs once, so later calls return the same manager with both factories
  // already registered.
  static RTC::Manager* instance = [] {
    // The two shutdown options keep the manager running when a test destroys its last component,
    // so the next test can create new ones.
    const std::vector<std::string> options = {"naming.enable:NO",
                                              "logger.enable:NO",
                                              "timer.enable:NO",
                                              "manager.shutdown_auto:NO",
                                              "manager.shutdown_on_nortcs:NO",
                                              "corba.endpoints:127.0.0.1:",
                                              "exec_cxt.periodic.type:SynchExtTriggerEC"};
    // Each option becomes two arguments, as on a command line: "-o" and then "naming.enable:NO".
    std::vector<std::string> args;
    for (const std::string& option : options) {
      args.push_back("-o");
      args.push_back(option);
    }
    RTC::Manager* m = testsupport::startManager("component_test", args, true);
    coil::Properties probe = profile("ControllerProbe");
    m->registerFactory(probe, RTC::Create<ControllerProbe>, RTC::Delete<ControllerProbe>);
    coil::Properties peer = profile("Peer");
    m->registerFactory(peer, RTC::Create<Peer>, RTC::Delete<Peer>);
    // The ORB must be down before the process's libraries are unloaded.
    std::atexit([] { RTC::Manager::instance().shutdown(); });
    return m;
  }();
  return *instance;
}

ControllerProbe* createProbe(const std::string& dir) {
  // The manager is obtained before the directory changes, so a first start happens in the caller's
  // directory and not in dir.
  RTC::Manager& m = manager();
  if (!dir.empty()) changeDir(dir);
  RTC::RTObject_impl* component = m.createComponent("ControllerProbe");
  // Changing back comes before the null check, so a null result also leaves the process in its
  // start directory. That is where it goes even if the caller was elsewhere before.
  if (!dir.empty()) changeDir(start_dir);
  if (component == NULL) throw std::runtime_error("cannot create a ControllerProbe");
  return dynamic_cast<ControllerProbe*>(component);
}

Peer* createPeer() {
  RTC::RTObject_impl* component = manager().createComponent("Peer");
  if (component == NULL) throw std::runtime_error("cannot create a Peer");
  return dynamic_cast<Peer*>(component);
}

void destroy(RTC::RTObject_impl* component) { manager().deleteComponent(component); }

RTC::RTObject_ptr referenceOf(RTC::RTObject_impl* component) {
  // The _var releases the intermediate reference; the narrowed one belongs to the caller, who
  // should keep it in an RTObject_var.
  CORBA::Object_var object = manager().getPOA()->servant_to_reference(component);
  return RTC::RTObject::_narrow(object);
}

RTC::RTObject_ptr awaitController(const std::string& naming_host_port, double timeout_s) {
  try {
    return peer::awaitComponent(
        manager().getORB(), peer::parsePath("/" + naming_host_port + "/Tabrimon_controller0.rtc"),
        timeout_s);
  } catch (const peer::Failure&) {
    return RTC::RTObject::_nil();
  }
}

RTC::PortService_ptr findPort(RTC::RTObject_ptr component, const std::string& name) {
  try {
    // _retn() takes the reference out of the temporary result, which would otherwise release it at
    // the end of the statement.
    return peer::findPort(component, "the component", name).ref._retn();
  } catch (const peer::Failure&) {
    return RTC::PortService::_nil();
  }
}

RTC::ReturnCode_t connect(RTC::PortService_ptr out, RTC::PortService_ptr in) {
  // Starting from an error makes a failure that comes before the connect call, for instance while
  // reading a port's profile, count as a failed connection.
  RTC::ReturnCode_t rc = RTC::RTC_ERROR;
  try {
    peer::pushConnect(peer::portInfo(out, "the out-port"), peer::portInfo(in, "the in-port"),
                      peer::PushOptions(), &rc);
  } catch (const peer::Failure&) {
    // rc says how the connect ended.
  }
  return rc;
}

void connectAll(RTC::RTObject_ptr controller, Peer& peer) {
  RTC::RTObject_var peer_ref = referenceOf(&peer);
  // The pointers here own nothing; peer_ref and the caller's controller reference must outlive the
  // list.
  struct Link {
    RTC::RTObject_ptr from;
    const char* out;
    RTC::RTObject_ptr to;
    const char* in;
  };
  std::vector<Link> links = {{peer_ref, "ref", controller, "q_arm_ref_in"},
                             {peer_ref, "cur", controller, "q_cur_in"}};
  // An output has the same name on both sides, so one name serves for both ends; with the two
  // inputs this makes eight links. The first link that fails throws and leaves the earlier ones
  // connected.
  for (const char* name : kOutputs) links.push_back({controller, name, peer_ref, name});
  for (const Link& link : links) {
    RTC::PortService_var out = findPort(link.from, link.out);
    RTC::PortService_var in = findPort(link.to, link.in);
    if (CORBA::is_nil(out) || CORBA::is_nil(in) || connect(out, in) != RTC::RTC_OK) {
      throw std::runtime_error(std::string("cannot connect ") + link.out + " to " + link.in);
    }
  }
}

Context::Context(RTC::RTObject_ptr component)
    : context_(peer::Component(component, "the component").context(0)) {
  if (!context_.canTick()) throw std::runtime_error("the context cannot be ticked");
}

// The result is that of the request alone. What the callback did in the following pass shows only
// in state(), and the pass runs even when the request was refused.
RTC::ReturnCode_t Context::activate() {
  const RTC::ReturnCode_t result = context_.activate();
  tick();
  return result;
}

RTC::ReturnCode_t Context::deactivate() {
  const RTC::ReturnCode_t result = context_.deactivate();
  tick();
  return result;
}

RTC::ReturnCode_t Context::reset() {
  const RTC::ReturnCode_t result = context_.reset();
  tick();
  return result;
}

void Context::tick(int passes) {
  for (int i = 0; i < passes; ++i) context_.tick();
}

RTC::LifeCycleState Context::state() { return context_.state(); }

const std::string& startDir() { return start_dir; }

// A log that does not exist reads as empty text, the same as one with nothing written.
std::string logText(const std::string& name) {
  std::ifstream file(start_dir + "/" + name);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A last line without a line end is returned like any other, so a cut line cannot be recognized
// here.
std::vector<std::string> logLines(const std::string& name) {
  std::istringstream text(logText(name));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(text, line)) lines.push_back(line);
  return lines;
}

// For example, {1, 2} gives 1, 2 and 21 zeros; a list longer than 23 is cut to its first 23
// values.
std::vector<double> joints(std::initializer_list<double> values) {
  std::vector<double> result(values);
  result.resize(23, 0.0);
  return result;
}

}  // namespace harness
