#include "InPortCdrReceiver.h"

#include <cstring>
#include <utility>

namespace RTC {

OpenRTM::PortStatus toPortStatus(BufferStatus::Enum status) {
  switch (status) {
    case BufferStatus::BUFFER_OK:
      return OpenRTM::PORT_OK;
    case BufferStatus::BUFFER_FULL:
      return OpenRTM::BUFFER_FULL;
    case BufferStatus::TIMEOUT:
      return OpenRTM::BUFFER_TIMEOUT;
    default:
      return OpenRTM::PORT_ERROR;
  }
}

InPortCdrReceiver::InPortCdrReceiver(std::shared_ptr<CdrRingBuffer> buffer, CdrSampleCheck* check)
    : m_buffer(std::move(buffer)), m_check(check), m_littleEndian(true) {}

OpenRTM::PortStatus InPortCdrReceiver::put(const OpenRTM::CdrData& data) {
  std::lock_guard<std::mutex> guard(m_mutex);
  const CORBA::Octet* bytes = data.get_buffer();
  const CORBA::ULong size = data.length();
  if (bytes == 0 || size == 0) return OpenRTM::PORT_ERROR;
  const bool little = m_littleEndian;
  m_spare.assign(bytes, bytes + size);
  if (!m_check->accepts(m_spare.data(), m_spare.size(), little)) return OpenRTM::PORT_ERROR;
  return toPortStatus(m_buffer->write(m_spare, little));
}

CORBA::Boolean InPortCdrReceiver::_is_a(const char* repository_id) {
  if (repository_id != 0 &&
      std::strcmp(repository_id, "IDL:openrtm.aist.go.jp/OpenRTM/InPortCdr:1.0") == 0) {
    return true;
  }
  return omniServant::_is_a(repository_id);
}

}  // namespace RTC
