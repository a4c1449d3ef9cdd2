/*
 * Puts a sample to the peer in the caller's thread through write(), or on the sender thread
 * between start() and finish(). Both ways end in send(), which latches m_lost so that later calls
 * leave the peer alone. Pointer, busy flag and result change hands under m_mutex, while the put
 * itself runs unlocked.
 */
#include <utility>

#include "Publisher.h"

namespace RTC {

PublisherFlush::PublisherFlush(std::unique_ptr<InPortCdrConsumer> consumer, LostHandler on_lost)
    : m_consumer(std::move(consumer)),
      m_onLost(std::move(on_lost)),
      m_lost(false),
      m_pending(0),
      m_sending(false),
      m_result(DataPortStatus::PORT_OK),
      m_stop(false) {
  m_thread = std::thread(&PublisherFlush::run, this);
}

PublisherFlush::~PublisherFlush() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

DataPortStatus::Enum PublisherFlush::write(CdrSample* sample) {
  if (m_lost.load()) return DataPortStatus::CONNECTION_LOST;
  // Only a connection made after the port decided to encode nothing.
  if (sample == 0) return DataPortStatus::PORT_OK;
  return send(sample);
}

bool PublisherFlush::start(CdrSample* sample) {
  if (sample == 0 || m_lost.load()) return false;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_pending = sample;
    m_sending = true;
  }
  m_wake.notify_one();
  return true;
}

DataPortStatus::Enum PublisherFlush::finish() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Waits on m_sending because run() clears m_pending before the put has even begun.
  m_done.wait(lock, [this] { return !m_sending; });
  return m_result;
}

DataPortStatus::Enum PublisherFlush::send(CdrSample* sample) {
  const DataPortStatus::Enum status = m_consumer->put(sample->bytes(), sample->size());
  if (status == DataPortStatus::CONNECTION_LOST) {
    // Set before the handler runs, so a write arriving meanwhile is already refused.
    m_lost = true;
    m_onLost(m_consumer->lastFailure().c_str());
  }
  return status;
}

void PublisherFlush::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || m_pending != 0; });
    if (m_stop) return;
    CdrSample* sample = m_pending;
    m_pending = 0;
    // Unlocked for the put, or start() would block for as long as the peer takes.
    lock.unlock();
    const DataPortStatus::Enum status = send(sample);
    lock.lock();
    m_result = status;
    m_sending = false;
    m_done.notify_one();
  }
}

}  // namespace RTC
