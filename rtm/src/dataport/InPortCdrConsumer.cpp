/*
 * Sends one encoded sample per put() to a remote reader and sorts the outcome. The peer's answer
 * maps to a status; a system exception goes through describeFailure(), which leaves a sentence in
 * m_lastFailure, and put() returns CONNECTION_LOST. A later put() that succeeds does not clear
 * that text, so it is to be read only after CONNECTION_LOST.
 */
#include "InPortCdrConsumer.h"

#include <omniORB4/minorCode.h>

namespace RTC {

namespace {

// What a request carries beside the sample, at most: the GIOP and request
// headers with the object key and the operation name.
const std::size_t kRequestOverhead = 512;

}  // namespace

InPortCdrConsumer::InPortCdrConsumer(OpenRTM::InPortCdr_ptr peer, CORBA::ULong timeout_ms,
                                     std::size_t peer_limit)
    : m_peer(OpenRTM::InPortCdr::_duplicate(peer)), m_peerLimit(peer_limit) {
  omniORB::setClientCallTimeout(m_peer, timeout_ms);
}

void InPortCdrConsumer::describeFailure(const CORBA::SystemException& e, std::size_t size) {
  const std::string sample = "a sample of " + std::to_string(size) + " bytes";
  const bool marshal = dynamic_cast<const CORBA::MARSHAL*>(&e) != nullptr;
  if (marshal && e.minor() == omni::MARSHAL_MessageSizeExceedLimitOnClient) {
    m_lastFailure = "could not send " + sample + ": beyond this process's message limit of " +
                    std::to_string(omniORB::giopMaxMsgSize()) +
                    " bytes (MARSHAL_MessageSizeExceedLimitOnClient, giopMaxMsgSize)";
    return;
  }
  // The sample is measured with its overhead: against a limit of 10000 bytes, one of 9500 makes
  // 10012 and counts as too large, while 9488 makes 10000 and does not. Whatever system exception
  // came, a sample beyond the limit is then put down to its size. A limit of 0 must stay out of
  // the comparison, or every sample would exceed it.
  const bool beyond_peer = m_peerLimit > 0 && size + kRequestOverhead > m_peerLimit;
  if ((marshal && e.minor() == omni::MARSHAL_MessageSizeExceedLimitOnServer) || beyond_peer) {
    m_lastFailure = "had " + sample + " refused by the reader for its size (" + e._name() +
                    " for MARSHAL_MessageSizeExceedLimitOnServer): ";
    m_lastFailure += m_peerLimit > 0 ? "the reader takes messages of at most " +
                                           std::to_string(m_peerLimit) + " bytes"
                                     : "the reader did not say what its message limit is";
    return;
  }
  m_lastFailure = std::string("lost its peer (") + e._name() + ")";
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
    describeFailure(e, size);
  } catch (const CORBA::Exception& e) {
    m_lastFailure = std::string("lost its peer (") + e._name() + ")";
  }
  // Reached only from the handlers, since every case of the switch returns.
  return DataPortStatus::CONNECTION_LOST;
}

}  // namespace RTC
