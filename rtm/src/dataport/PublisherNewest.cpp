#include <utility>

#include "Publisher.h"

namespace RTC {

PublisherNewest::PublisherNewest(std::unique_ptr<InPortCdrConsumer> consumer, LostHandler on_lost,
                                 double rate_hz, std::atomic<int>& demand)
    : m_consumer(std::move(consumer)),
      m_onLost(std::move(on_lost)),
      m_periodic(rate_hz > 0.0),
      m_period(pushPeriod(rate_hz)),
      m_demand(demand),
      m_ready(false),
      m_lost(false),
      m_pending(0),
      m_stop(false) {
  m_thread = std::thread(&PublisherNewest::run, this);
}

PublisherNewest::~PublisherNewest() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
  if (m_ready.exchange(false)) m_demand.fetch_sub(1);
  if (m_pending != 0) m_pending->release();
}

DataPortStatus::Enum PublisherNewest::write(CdrSample* sample) {
  if (m_lost.load()) return DataPortStatus::CONNECTION_LOST;
  // Not ready: this sample is superseded by the one written once it is.
  if (sample == 0 || !m_ready.exchange(false)) return DataPortStatus::PORT_OK;
  m_demand.fetch_sub(1);
  sample->retain();
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_pending = sample;
  }
  m_wake.notify_one();
  return DataPortStatus::PORT_OK;
}

void PublisherNewest::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto turn = std::chrono::steady_clock::now();
  for (;;) {
    if (m_periodic && m_wake.wait_until(lock, turn, [this] { return m_stop; })) return;
    // Ready first, then counted: a writer that sees the count finds the flag.
    m_ready.store(true);
    m_demand.fetch_add(1);
    m_wake.wait(lock, [this] { return m_stop || m_pending != 0; });
    if (m_stop) return;
    CdrSample* sample = m_pending;
    m_pending = 0;
    const auto taken = std::chrono::steady_clock::now();
    lock.unlock();
    const bool sent = send(sample);
    lock.lock();
    if (!sent) return;
    // Turns on a fixed schedule, so the rate does not drift; after a long
    // wait for a sample the schedule restarts from that sample.
    turn += m_period;
    if (turn < taken) turn = taken + m_period;
  }
}

bool PublisherNewest::send(CdrSample* sample) {
  const DataPortStatus::Enum status = m_consumer->put(sample->bytes(), sample->size());
  // Given back before the next turn, so the writer can encode into it again.
  sample->release();
  if (status != DataPortStatus::CONNECTION_LOST) return true;
  m_lost = true;
  m_onLost(m_consumer->lastFailure().c_str());
  return false;
}

}  // namespace RTC
