// Receives what one out-port of a peer publishes. The tool's own
// OpenRTM::InPortCdr servant takes each put(), decodes it with the port's
// codec and queues the sample; bytes that are not one well-formed sample are
// answered with PORT_ERROR and counted. The connection lists only the peer's
// out-port and names the servant (peer::receiverProfile). Destroying the receiver disconnects it
// first and then deactivates the servant. put() runs on ORB threads; take() and wait() may be
// called from any thread.
#ifndef RTC_TOOL_RECEIVER_H
#define RTC_TOOL_RECEIVER_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rtm/idl/DataPortSkel.h>

#include <peer/cdr_codec.h>
#include <peer/component.h>
#include <peer/connection.h>

namespace rtctool {

class Receiver {
 public:
  Receiver(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa, const peer::PortInfo& port,
           std::unique_ptr<peer::SampleCodec> codec, const std::string& connectorName,
           const peer::PushOptions& options);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // The samples received since the last call, oldest first.
  std::vector<peer::Sample> take();
  // Waits up to timeout_s for at least one queued sample.
  bool wait(double timeout_s);
  std::size_t malformed() const;

  const peer::Connection& connection() const { return *connection_; }

 private:
  class Servant;

  PortableServer::POA_var poa_;
  Servant* servant_;
  PortableServer::ObjectId_var id_;
  std::unique_ptr<peer::Connection> connection_;
};

}  // namespace rtctool

#endif
