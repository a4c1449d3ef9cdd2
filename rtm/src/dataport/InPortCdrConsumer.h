// The out-port's handle on a peer's InPortCdr: put() sends encoded bytes
// without copying them and turns the peer's answer into a DataPortStatus.
// Any exception from the call means the connection cannot go on
// (CONNECTION_LOST); lastFailure() then says why: the peer is gone, or a
// sample was refused for its size, by the reader's ORB (beyond the message
// limit the reader published, or named so by the ORB) or by this
// process's own, with the limit and the sample's size.
#ifndef RTM_SRC_DATAPORT_INPORTCDRCONSUMER_H
#define RTM_SRC_DATAPORT_INPORTCDRCONSUMER_H

#include <cstddef>
#include <string>

#include <rtm/DataPortStatus.h>
#include <rtm/RTC.h>

namespace RTC {

class InPortCdrConsumer {
 public:
  // Duplicates `peer` and limits each call to `timeout_ms`. `peer_limit`
  // is the largest message the reader takes, in bytes (0: not known).
  InPortCdrConsumer(OpenRTM::InPortCdr_ptr peer, CORBA::ULong timeout_ms,
                    std::size_t peer_limit = 0);
  DataPortStatus::Enum put(const unsigned char* bytes, std::size_t size);
  const std::string& lastFailure() const { return m_lastFailure; }

 private:
  void describeFailure(const CORBA::SystemException& e, std::size_t size);

  OpenRTM::InPortCdr_var m_peer;
  std::size_t m_peerLimit;
  std::string m_lastFailure;
};

}  // namespace RTC

#endif
