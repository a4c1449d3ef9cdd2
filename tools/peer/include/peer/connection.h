// Data-port connections over corba_cdr. pushConnect() is the one way our
// programs join two ports: it checks the pair (one in-port and one out-port
// of the same data type), builds the push profile (subscription, push
// policy, push rate, buffer length, the connector name by the "<from>_<to>"
// rule) and calls connect() on the first port. connectorsBetween() gives the
// connectors that join two ports. A program that is a party to a connection
// through its own objects rather than a port lists only the peer's port in
// the profile (pushProfile, pullProfile): an in-port then names its
// receiver in the returned profile, an out-port takes our receiver from the
// profile we give. Connection is one connector made on a peer's port,
// disconnected when it goes, so that every path out of a program, an
// interruption included, leaves nothing connected. Nothing here prints:
// failures are Failures or reach the caller's report function. The header
// is valid C++14, for the component's tests.
#ifndef PEER_CONNECTION_H
#define PEER_CONNECTION_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <rtm/idl/DataPortSkel.h>
#include <rtm/idl/RTCSkel.h>

#include <peer/component.h>

namespace peer {

// What our ports take from a connection request: at most this many samples
// of buffer, and buffer waits of at most this many seconds. A connect that
// asks for more is refused with BAD_PARAMETER.
constexpr int kMaxBufferLength = 1024;
constexpr double kMaxBufferWait = 10.0;

struct PushOptions {
  std::string subscription = "flush";  // flush, new or periodic
  std::string policy;                  // push policy: all, fifo, skip or new; sent when given
  double pushRate = 0;                 // Hz; needed by periodic, sent when positive
  int bufferLength = 0;                // the receiving buffer's length, sent when positive
  std::string name;                    // connector name; empty: "<from port>_<to port>"
  std::string id;                      // connector id; empty: the port makes one
  // Further connector properties ("dataport.buffer.read.timeout", ...), set
  // after the ones above and taking their place when they name the same key.
  std::vector<std::pair<std::string, std::string>> properties;
};

// "" when the options are a request our ports take; else what is wrong with
// them ("buffer length 5000 is above the ports' limit of 1024 samples").
// pushConnect leaves this to the port (a peer of another make may take
// more); the system engine checks it before it changes anything.
std::string requestProblem(const PushOptions& options);

// "" when the two ports can be joined: not both in-ports or both out-ports,
// and the same data type where both profiles give one. Else the reason,
// naming both ports by their labels.
std::string pairProblem(const PortInfo& from, const PortInfo& to);

// "q_ref_out_q_ref_in": the short port names joined by '_'.
std::string defaultConnectorName(const PortInfo& from, const PortInfo& to);

// The port of that reference, its profile read once; label names it in
// messages.
PortInfo portInfo(RTC::PortService_ptr port, const std::string& label);

// The references, duplicated, in a port list for a profile.
RTC::PortServiceList portList(const std::vector<RTC::PortService_ptr>& ports);

// A profile for a push connection over corba_cdr, listing the given ports,
// with every setting of the options but the name and id.
RTC::ConnectorProfile pushProfile(const std::string& name, const RTC::PortServiceList& ports,
                                  const PushOptions& options);
// The same for a pull connection: the in-port reads from the out-port's
// provider when it reads.
RTC::ConnectorProfile pullProfile(const std::string& name, const RTC::PortServiceList& ports);

// A push profile from a peer's out-port straight to a receiver of ours (an
// InPortCdr servant), named in the profile as an in-port names the
// receiver it makes for a connection.
RTC::ConnectorProfile receiverProfile(CORBA::ORB_ptr orb, const std::string& name,
                                      RTC::PortService_ptr outPort, OpenRTM::InPortCdr_ptr receiver,
                                      const PushOptions& options);

// The receiver that an in-port named in the profile it returned for a
// connection that lists only that in-port: its stringified reference
// first, the object reference when that is missing or unusable; nil when
// it named none.
OpenRTM::InPortCdr_ptr receiverOf(CORBA::ORB_ptr orb, const RTC::ConnectorProfile& profile);

// Joins `from` to `to` by a push connection: checks the pair
// (pairProblem), calls connect() on `from` and returns the profile as the
// port returned it, with the connector id. A refused pair, a return code
// other than RTC_OK or a failed call is a Failure "connecting <from> to
// <to> failed: <why>"; code, when given, receives the return code
// (RTC_OK, the port's answer, or BAD_PARAMETER for a pair refused here).
RTC::ConnectorProfile pushConnect(const PortInfo& from, const PortInfo& to,
                                  const PushOptions& options, RTC::ReturnCode_t* code = nullptr);

// Calls connect() on the first port of the profile and returns the
// connector id; a result other than RTC_OK is a Failure naming the label
// and the return code.
std::string connect(RTC::ConnectorProfile& profile, const std::string& label);

// The connectors of `from` that also list `to`, as `from` gives them.
std::vector<RTC::ConnectorProfile> connectorsBetween(RTC::PortService_ptr from,
                                                     RTC::PortService_ptr to,
                                                     const std::string& label);

// "PORT_OK", "BUFFER_FULL", ...: the answers of a put().
const char* portStatusName(OpenRTM::PortStatus status);

class Connection {
 public:
  // Receives the message of a disconnect that failed ("<label>: disconnect
  // of connector <id> returned RTC_ERROR").
  using Report = std::function<void(const std::string& message)>;

  // Calls connect() on the port; a result other than RTC_OK is a Failure
  // that names the port (its label) and the return code.
  Connection(RTC::PortService_ptr port, const std::string& label, RTC::ConnectorProfile profile,
             Report report = Report());
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The profile as connect() returned it, with the connector id.
  const RTC::ConnectorProfile& profile() const { return profile_; }

  // Disconnects now; later calls do nothing. False when the peer refused
  // or did not answer (the report function, if any, has the reason).
  bool close();

 private:
  RTC::PortService_var port_;
  std::string label_;
  RTC::ConnectorProfile profile_;
  Report report_;
  bool open_ = false;
};

}  // namespace peer

#endif
