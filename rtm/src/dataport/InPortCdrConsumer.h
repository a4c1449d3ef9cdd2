// The out-port's handle on a peer's InPortCdr: put() sends encoded bytes
// without copying them and turns the peer's answer into a DataPortStatus.
// Any exception from the call means the peer is gone (CONNECTION_LOST);
// lastFailure() then names it.
#ifndef RTM_SRC_DATAPORT_INPORTCDRCONSUMER_H
#define RTM_SRC_DATAPORT_INPORTCDRCONSUMER_H

#include <cstddef>
#include <string>

#include <rtm/DataPortStatus.h>
#include <rtm/RTC.h>

namespace RTC {

class InPortCdrConsumer {
 public:
  // Duplicates `peer` and limits each call to `timeout_ms`.
  InPortCdrConsumer(OpenRTM::InPortCdr_ptr peer, CORBA::ULong timeout_ms);
  DataPortStatus::Enum put(const unsigned char* bytes, std::size_t size);
  const std::string& lastFailure() const { return m_lastFailure; }

 private:
  OpenRTM::InPortCdr_var m_peer;
  std::string m_lastFailure;
};

}  // namespace RTC

#endif
