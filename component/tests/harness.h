// Test harness for the controller: a manager in the test process whose
// components run under the synchronous external-trigger execution context,
// so that a test runs exact cycles with tick(). ControllerProbe is the real
// controller with its members opened for inspection; Peer is a test-owned
// component whose out-ports feed the controller's in-ports and whose
// in-ports take the controller's outputs through real port connections.
// Ports, connector profiles and the context calls come from the peer
// library.
#ifndef COMPONENT_TESTS_HARNESS_H
#define COMPONENT_TESTS_HARNESS_H

#include "Tabrimon_controller.h"

#include <peer/component.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace harness {

// The controller's twelve ports in registration order, as their profiles
// describe them.
struct PortRow {
  const char* name;
  const char* port_type;
  const char* data_type;
};
extern const PortRow kPorts[12];

class ControllerProbe : public Tabrimon_controller {
 public:
  explicit ControllerProbe(RTC::Manager* manager) : Tabrimon_controller(manager) {}

  using Tabrimon_controller::m_base_th_prev;
  using Tabrimon_controller::m_base_x_prev;
  using Tabrimon_controller::m_base_y_prev;
  using Tabrimon_controller::m_body;
  using Tabrimon_controller::m_ddq_ref_out;
  using Tabrimon_controller::m_Dgain;
  using Tabrimon_controller::m_dq_act;
  using Tabrimon_controller::m_dq_odv_ref_in;
  using Tabrimon_controller::m_dq_ref;
  using Tabrimon_controller::m_dq_ref_out;
  using Tabrimon_controller::m_gain_file;
  using Tabrimon_controller::m_image_in;
  using Tabrimon_controller::m_image_out;
  using Tabrimon_controller::m_joint_dgain;
  using Tabrimon_controller::m_joint_pgain;
  using Tabrimon_controller::m_Pgain;
  using Tabrimon_controller::m_q_act;
  using Tabrimon_controller::m_q_arm_ref_in;
  using Tabrimon_controller::m_q_camera_out;
  using Tabrimon_controller::m_q_cur_in;
  using Tabrimon_controller::m_q_cur_out;
  using Tabrimon_controller::m_q_cur_prev;
  using Tabrimon_controller::m_q_hand_cur_out;
  using Tabrimon_controller::m_q_hand_ref_in;
  using Tabrimon_controller::m_q_init;
  using Tabrimon_controller::m_q_ref;
  using Tabrimon_controller::m_q_ref_out;
  using Tabrimon_controller::m_q_ref_prev;
  using Tabrimon_controller::m_str_model_file;
};

// The controller's ports from the other side: the reference and the current
// angles go out, the published outputs (but image_out) come in.
class Peer : public RTC::DataFlowComponentBase {
 public:
  explicit Peer(RTC::Manager* manager);
  RTC::ReturnCode_t onInitialize();

  // Sends values to the controller's q_arm_ref_in or q_cur_in.
  void sendReference(const std::vector<double>& values);
  void sendCurrent(const std::vector<double>& values);
  // Takes the newest sample that arrived from the controller's out-port
  // (q_ref_out, q_cur_out, ...) since the last call; false when none did.
  bool received(const std::string& controller_port, std::vector<double>& values);

 private:
  struct Output {
    explicit Output(const char* name) : sample(), port(name, sample) {}
    RTC::TimedDoubleSeq sample;
    RTC::OutPort<RTC::TimedDoubleSeq> port;
  };
  struct Input {
    explicit Input(const char* name) : sample(), port(name, sample) {}
    RTC::TimedDoubleSeq sample;
    RTC::InPort<RTC::TimedDoubleSeq> port;
  };
  Output m_ref;
  Output m_cur;
  // Keyed by the name of the controller's port that feeds it.
  std::map<std::string, std::unique_ptr<Input>> m_inputs;
};

// The manager of the test process, started on first use: no naming
// service, no log file, servers on loopback, SynchExtTriggerEC.
RTC::Manager& manager();

// Creates a controller probe with the working directory set to dir while it
// is constructed (it reads dir/PDgain.dat); empty dir: the current one.
ControllerProbe* createProbe(const std::string& dir = "");
Peer* createPeer();
void destroy(RTC::RTObject_impl* component);
// A new reference to the component's CORBA object.
RTC::RTObject_ptr referenceOf(RTC::RTObject_impl* component);
// The controller of another process, bound as Tabrimon_controller0.rtc at
// the root of the naming service at host:port; waits up to timeout_s for it
// to appear, and gives nil when it does not.
RTC::RTObject_ptr awaitController(const std::string& naming_host_port, double timeout_s);

// The port of component whose profile name ends in "." + name; nil if none.
RTC::PortService_ptr findPort(RTC::RTObject_ptr component, const std::string& name);
// Connects two data ports by a push connection with flush subscription.
RTC::ReturnCode_t connect(RTC::PortService_ptr out, RTC::PortService_ptr in);
// Connects the peer's two out-ports to the controller's in-ports and the
// controller's outputs to the peer's in-ports (all but image_out).
void connectAll(RTC::RTObject_ptr controller, Peer& peer);

// The first execution context of a component, to which tick() passes go.
// Calls that fail over CORBA throw peer::Failure.
class Context {
 public:
  explicit Context(RTC::RTObject_ptr component);
  RTC::ReturnCode_t activate();  // requests activation and runs the pass with onActivated
  RTC::ReturnCode_t deactivate();
  RTC::ReturnCode_t reset();  // from the ERROR state back to INACTIVE
  void tick(int passes = 1);
  RTC::LifeCycleState state();

 private:
  peer::Context context_;
};

// The working directory of the process when it started, where the data
// logs are.
const std::string& startDir();
// The text of one data log, and its lines without their line ends.
std::string logText(const std::string& name);
std::vector<std::string> logLines(const std::string& name);

// 23 values from a list that may be shorter (the rest 0).
std::vector<double> joints(std::initializer_list<double> values);

}  // namespace harness

#endif
