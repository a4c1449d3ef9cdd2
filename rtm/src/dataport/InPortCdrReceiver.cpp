/*
 * Takes samples pushed by a remote peer and puts them into the connection's ring buffer. put()
 * runs a sample through the type check and then keepSample(), whose buffer status toPortStatus()
 * turns into the peer's answer. The pull connector uses keepSample() too, so both directions
 * report a refused sample alike.
 */
#include "InPortCdrReceiver.h"

#include <cstring>
#include <iostream>
#include <string>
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

BufferStatus::Enum keepSample(CdrRingBuffer& buffer, std::vector<unsigned char>& bytes,
                              bool little_endian, const std::string& label, bool& reported) {
  // Taken before the write, because write() may exchange the vector's storage and leave another
  // size behind.
  const std::size_t size = bytes.size();
  const BufferStatus::Enum status = buffer.write(bytes, little_endian);
  if (status == BufferStatus::BUFFER_ERROR && !reported) {
    // The flag belongs to the caller and is not reset here, so further refusals stay silent.
    reported = true;
    const std::string line = label + ": samples of " + std::to_string(size) +
                             " bytes refused: " + std::to_string(buffer.length()) +
                             " of them would take the port's buffers past their limit of " +
                             std::to_string(buffer.byteLimit()) + " bytes (max_buffer_bytes)\n";
    std::cerr << line << std::flush;
  }
  return status;
}

InPortCdrReceiver::InPortCdrReceiver(std::shared_ptr<CdrRingBuffer> buffer, CdrSampleCheck* check,
                                     std::string label)
    : m_buffer(std::move(buffer)),
      m_check(check),
      m_label(std::move(label)),
      m_littleEndian(true),
      m_reported(false) {}

OpenRTM::PortStatus InPortCdrReceiver::put(const OpenRTM::CdrData& data) {
  // Calls may arrive on several ORB threads; m_spare and m_reported are shared between them and
  // need this lock.
  std::lock_guard<std::mutex> guard(m_mutex);
  const CORBA::Octet* bytes = data.get_buffer();
  const CORBA::ULong size = data.length();
  if (bytes == 0 || size == 0) return OpenRTM::PORT_ERROR;
  // Read once, so that the check and the buffer use the same byte order even if setLittleEndian()
  // runs meanwhile.
  const bool little = m_littleEndian;
  m_spare.assign(bytes, bytes + size);
  if (!m_check->accepts(m_spare.data(), m_spare.size(), little)) return OpenRTM::PORT_ERROR;
  return toPortStatus(keepSample(*m_buffer, m_spare, little, m_label, m_reported));
}

CORBA::Boolean InPortCdrReceiver::_is_a(const char* repository_id) {
  if (repository_id != 0 &&
      std::strcmp(repository_id, "IDL:openrtm.aist.go.jp/OpenRTM/InPortCdr:1.0") == 0) {
    return true;
  }
  return omniServant::_is_a(repository_id);
}

}  // namespace RTC
