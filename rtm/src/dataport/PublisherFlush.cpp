#include <utility>

#include "Publisher.h"

namespace RTC {

PublisherFlush::PublisherFlush(std::unique_ptr<InPortCdrConsumer> consumer, LostHandler on_lost)
    : m_consumer(std::move(consumer)), m_onLost(std::move(on_lost)), m_lost(false) {}

DataPortStatus::Enum PublisherFlush::write(CdrSample* sample) {
  if (m_lost) return DataPortStatus::CONNECTION_LOST;
  // Only a connection made after the port decided to encode nothing.
  if (sample == 0) return DataPortStatus::PORT_OK;
  const DataPortStatus::Enum status = m_consumer->put(sample->bytes(), sample->size());
  if (status == DataPortStatus::CONNECTION_LOST) {
    m_lost = true;
    m_onLost(m_consumer->lastFailure().c_str());
  }
  return status;
}

}  // namespace RTC
