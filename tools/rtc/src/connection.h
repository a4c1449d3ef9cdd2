// One connector that the tool made on a peer's data port, and the profile
// it was made with. The tool is a party to the connection through its own
// objects, not through a port, so the profile lists only the peer's port:
// an in-port then names its receiver in the returned profile, an out-port
// takes our receiver from the profile we give. The destructor disconnects
// the connector (a failure is reported on standard error), so every path out
// of a verb, an interruption included, leaves nothing connected.
#ifndef RTC_TOOL_CONNECTION_H
#define RTC_TOOL_CONNECTION_H

#include <string>

#include <rtm/idl/RTCSkel.h>

namespace rtctool {

struct PushOptions {
  std::string subscription = "flush";  // flush, new or periodic
  double pushRate = 0;                 // Hz; needed by periodic
};

// A profile for a push connection over corba_cdr, listing the given ports.
RTC::ConnectorProfile pushProfile(const std::string& name, const RTC::PortServiceList& ports,
                                  const PushOptions& options);

class Connection {
 public:
  // Calls connect() on the port; a result other than RTC_OK is a Failure
  // that names the port and the return code.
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

}  // namespace rtctool

#endif
