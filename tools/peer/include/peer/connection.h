// Connector profiles of data-port connections over corba_cdr, push and
// pull, and Connection: one connector made on a peer's port, disconnected
// when it goes. A program that is a party to the connection through its own
// objects rather than a port lists only the peer's port in the profile: an
// in-port then names its receiver in the returned profile, an out-port takes
// our receiver from the profile we give. Connection's destructor disconnects
// the connector (a failure is reported on standard error), so every path out
// of a program, an interruption included, leaves nothing connected. The
// header is valid C++14, for the component's tests.
#ifndef PEER_CONNECTION_H
#define PEER_CONNECTION_H

#include <string>
#include <vector>

#include <rtm/idl/RTCSkel.h>

namespace peer {

struct PushOptions {
  std::string subscription = "flush";  // flush, new or periodic
  double pushRate = 0;                 // Hz; needed by periodic, sent when positive
  int bufferLength = 0;                // the receiving buffer's length, sent when positive
};

// The references, duplicated, in a port list for a profile.
RTC::PortServiceList portList(const std::vector<RTC::PortService_ptr>& ports);

// A profile for a push connection over corba_cdr, listing the given ports.
// Its connector id is empty: the port that takes connect() makes one.
RTC::ConnectorProfile pushProfile(const std::string& name, const RTC::PortServiceList& ports,
                                  const PushOptions& options);
// The same for a pull connection: the in-port reads from the out-port's
// provider when it reads.
RTC::ConnectorProfile pullProfile(const std::string& name, const RTC::PortServiceList& ports);

// Calls connect() on the first port of the profile and returns the
// connector id; a result other than RTC_OK is a Failure naming the label
// and the return code.
std::string connect(RTC::ConnectorProfile& profile, const std::string& label);

class Connection {
 public:
  // Calls connect() on the port; a result other than RTC_OK is a Failure
  // that names the port (its label) and the return code.
  Connection(RTC::PortService_ptr port, const std::string& label, RTC::ConnectorProfile profile);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The profile as connect() returned it, with the connector id.
  const RTC::ConnectorProfile& profile() const { return profile_; }

  // Disconnects now; later calls do nothing. False when the peer refused.
  bool close();

 private:
  RTC::PortService_var port_;
  std::string label_;
  RTC::ConnectorProfile profile_;
  bool open_ = false;
};

}  // namespace peer

#endif
