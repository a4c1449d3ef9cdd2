/*
 * Ties one in-port connection to its remote peer. The push connector activates a receiver in the
 * port's POA and afterwards only steers and withdraws it; samples reach the buffer through the
 * receiver. The pull connector does the fetching itself, one sample for each pull(), and remembers
 * when its peer has failed.
 */
#include "InPortConnector.h"

#include <utility>

#include "InPortCdrReceiver.h"
#include "PortOrb.h"

namespace RTC {

InPortPushConnector::InPortPushConnector(const std::string& id,
                                         std::shared_ptr<CdrRingBuffer> buffer,
                                         CdrSampleCheck* check, const std::string& label)
    : InPortConnector(id), m_receiver(new InPortCdrReceiver(std::move(buffer), check, label)) {
  // This reference keeps the receiver until the POA holds it, and drops it
  // on leaving: from then on the POA deletes the receiver once it is withdrawn.
  PortableServer::ServantBase_var owner(m_receiver);
  PortableServer::POA_ptr poa = portPoa();
  PortableServer::ObjectId_var oid = poa->activate_object(m_receiver);
  try {
    CORBA::Object_var object = poa->id_to_reference(oid);
    m_ref = OpenRTM::InPortCdr::_narrow(object);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the receiver must be withdrawn here or
    // the POA would keep it active.
    poa->deactivate_object(oid);
    throw;
  }
}

InPortPushConnector::~InPortPushConnector() {
  try {
    PortableServer::POA_ptr poa = portPoa();
    PortableServer::ObjectId_var oid = poa->reference_to_id(m_ref);
    // Gives up the POA's reference. A put() still running keeps the receiver, and with it the
    // buffer, until it returns, so m_receiver must not be used after this.
    poa->deactivate_object(oid);
  } catch (const CORBA::Exception&) {
    // The POA is already gone, and the receiver with it.
  }
}

void InPortPushConnector::setLittleEndian(bool little_endian) {
  m_receiver->setLittleEndian(little_endian);
}

InPortPullConnector::InPortPullConnector(const std::string& id, OpenRTM::OutPortCdr_ptr peer,
                                         std::shared_ptr<CdrRingBuffer> buffer,
                                         CdrSampleCheck* check, const std::string& label)
    : InPortConnector(id),
      m_peer(OpenRTM::OutPortCdr::_duplicate(peer)),
      m_buffer(std::move(buffer)),
      m_check(check),
      m_label(label),
      m_littleEndian(true),
      m_lost(false),
      m_reported(false) {
  omniORB::setClientCallTimeout(m_peer, kPullCallTimeoutMs);
}

DataPortStatus::Enum InPortPullConnector::pull() {
  // Once a call has thrown, the peer is not called again: the first pull() gives CONNECTION_LOST,
  // the following ones RECV_EMPTY, without waiting for another timeout.
  if (m_lost) return DataPortStatus::RECV_EMPTY;
  OpenRTM::CdrData_var data;
  OpenRTM::PortStatus status = OpenRTM::PORT_OK;
  try {
    status = m_peer->get(data.out());
  } catch (const CORBA::Exception&) {
    m_lost = true;
    return DataPortStatus::CONNECTION_LOST;
  }
  if (status == OpenRTM::BUFFER_EMPTY) return DataPortStatus::RECV_EMPTY;
  if (status != OpenRTM::PORT_OK) return DataPortStatus::PORT_ERROR;
  const CORBA::Octet* bytes = data->get_buffer();
  if (bytes == 0 || data->length() == 0) return DataPortStatus::PORT_ERROR;
  m_spare.assign(bytes, bytes + data->length());
  if (!m_check->accepts(m_spare.data(), m_spare.size(), m_littleEndian)) {
    return DataPortStatus::PORT_ERROR;
  }
  // Every refusal by the buffer, a timeout or the byte limit included, comes out as BUFFER_FULL.
  return keepSample(*m_buffer, m_spare, m_littleEndian, m_label, m_reported) ==
                 BufferStatus::BUFFER_OK
             ? DataPortStatus::PORT_OK
             : DataPortStatus::BUFFER_FULL;
}

}  // namespace RTC
