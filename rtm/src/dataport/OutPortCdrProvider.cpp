/*
 * Holds the last sample written for a peer that fetches it with get().
 */
#include "OutPortCdrProvider.h"

#include <cstring>

namespace RTC {

OutPortCdrProvider::OutPortCdrProvider() : m_written(false) {}

void OutPortCdrProvider::store(const unsigned char* bytes, std::size_t size) {
  // Copied outside the lock, which allows one writer at a time.
  m_spare.assign(bytes, bytes + size);
  std::lock_guard<std::mutex> guard(m_mutex);
  m_last.swap(m_spare);
  m_written = true;
}

OpenRTM::PortStatus OutPortCdrProvider::get(OpenRTM::CdrData_out data) {
  // Allocated before the empty case, since a CORBA out sequence must not be null on return.
  data = new OpenRTM::CdrData();
  std::lock_guard<std::mutex> guard(m_mutex);
  if (!m_written) return OpenRTM::BUFFER_EMPTY;
  data->length(static_cast<CORBA::ULong>(m_last.size()));
  std::memcpy(data->get_buffer(), m_last.data(), m_last.size());
  return OpenRTM::PORT_OK;
}

}  // namespace RTC
