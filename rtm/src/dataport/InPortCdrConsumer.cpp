#include "InPortCdrConsumer.h"

namespace RTC {

InPortCdrConsumer::InPortCdrConsumer(OpenRTM::InPortCdr_ptr peer, CORBA::ULong timeout_ms)
    : m_peer(OpenRTM::InPortCdr::_duplicate(peer)) {
  omniORB::setClientCallTimeout(m_peer, timeout_ms);
}

DataPortStatus::Enum InPortCdrConsumer::put(const unsigned char* bytes, std::size_t size) {
  const CORBA::ULong length = static_cast<CORBA::ULong>(size);
  // The sequence borrows the bytes: no copy, no release.
  const OpenRTM::CdrData data(length, length, const_cast<CORBA::Octet*>(bytes), false);
  try {
    switch (m_peer->put(data)) {
      case OpenRTM::PORT_OK:
        return DataPortStatus::PORT_OK;
      case OpenRTM::PORT_ERROR:
        return DataPortStatus::PORT_ERROR;
      case OpenRTM::BUFFER_FULL:
        return DataPortStatus::SEND_FULL;
      case OpenRTM::BUFFER_TIMEOUT:
        return DataPortStatus::SEND_TIMEOUT;
      default:
        return DataPortStatus::UNKNOWN_ERROR;
    }
  } catch (const CORBA::SystemException& e) {
    m_lastFailure = e._name();
  } catch (const CORBA::Exception& e) {
    m_lastFailure = e._name();
  }
  return DataPortStatus::CONNECTION_LOST;
}

}  // namespace RTC
