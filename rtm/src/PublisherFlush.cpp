/*
 * Hands each sample straight to the consumer and passes its status back unchanged.
 */
#include <utility>

#include "Publisher.h"

namespace RTC {

PublisherFlush::PublisherFlush(std::unique_ptr<InPortCdrConsumer> consumer, LostHandler on_lost)
    : m_consumer(std::move(consumer)), m_onLost(std::move(on_lost)), m_lost(false) {}

DataPortStatus::Enum PublisherFlush::write(const unsigned char* bytes, std::size_t size) {
  if (m_lost) return DataPortStatus::CONNECTION_LOST;
  const DataPortStatus::Enum status = m_consumer->put(bytes, size);
  if (status == DataPortStatus::CONNECTION_LOST) {
    // Set before the handler runs, so a write made from inside it is refused and cannot report
    // twice.
    m_lost = true;
    m_onLost(m_consumer->lastFailure().c_str());
  }
  return status;
}

}  // namespace RTC
