// Sends samples to one in-port of a peer. It connects with a profile that
// lists only that port; the port's publish step names the receiver that it
// made for this connection in the returned profile (peer::receiverOf), and
// send() calls put() on that receiver with the sample's CDR bytes.
// Destroying the sender disconnects it.
#ifndef RTC_TOOL_SENDER_H
#define RTC_TOOL_SENDER_H

#include <string>

#include <rtm/idl/DataPortSkel.h>

#include <peer/cdr_codec.h>
#include <peer/component.h>
#include <peer/connection.h>

namespace rtctool {

// How the tool's own connections (Sender, Receiver) report a disconnect
// that failed: one line on standard error.
void reportOnStderr(const std::string& message);

class Sender {
 public:
  Sender(CORBA::ORB_ptr orb, const peer::PortInfo& port, const peer::SampleCodec& codec,
         const std::string& connectorName);

  // The receiver's answer; a CORBA failure is a Failure naming the port.
  OpenRTM::PortStatus send(const peer::Sample& sample);

  const peer::Connection& connection() const { return connection_; }

 private:
  std::string label_;
  const peer::SampleCodec& codec_;
  peer::Connection connection_;
  OpenRTM::InPortCdr_var target_;
  OpenRTM::CdrData bytes_;
};

}  // namespace rtctool

#endif
