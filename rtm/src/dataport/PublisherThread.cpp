/*
 * Decouples the writer from the peer: write() queues a copy in m_buffer, and the thread in run()
 * takes samples out by the policy and puts them. Without a rate, m_pending tells the thread that
 * something was written, and several writes can merge into one wake-up; with a rate, the clock
 * alone wakes it. Once a put finds the peer gone, m_lost makes write() refuse and the thread sends
 * nothing more until the destructor joins it.
 */
#include <utility>

#include "Publisher.h"

namespace RTC {

namespace {

DataPortStatus::Enum fromBufferStatus(BufferStatus::Enum status) {
  switch (status) {
    case BufferStatus::BUFFER_OK:
      return DataPortStatus::PORT_OK;
    case BufferStatus::BUFFER_FULL:
      return DataPortStatus::SEND_FULL;
    case BufferStatus::TIMEOUT:
      return DataPortStatus::SEND_TIMEOUT;
    default:
      return DataPortStatus::PORT_ERROR;
  }
}

}  // namespace

std::chrono::nanoseconds pushPeriod(double rate_hz) {
  if (rate_hz <= 0.0) return std::chrono::nanoseconds(0);
  // A rate of 4 Hz gives 0.25 s, that is 250000000 ns; a fraction of a nanosecond is cut off.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(1.0 / rate_hz));
}

PublisherThread::PublisherThread(std::unique_ptr<InPortCdrConsumer> consumer, LostHandler on_lost,
                                 double rate_hz, PushPolicy policy, int skip_count,
                                 const CdrRingBuffer::Settings& buffer)
    : m_consumer(std::move(consumer)),
      m_onLost(std::move(on_lost)),
      m_periodic(rate_hz > 0.0),
      m_period(pushPeriod(rate_hz)),
      m_policy(policy),
      m_skipCount(skip_count < 0 ? 0 : skip_count),
      m_skipped(0),
      m_lost(false),
      m_pending(false),
      m_stop(false) {
  // The buffer must be set up before the thread starts, since run() reads from it.
  m_buffer.init(buffer);
  m_thread = std::thread(&PublisherThread::run, this);
}

PublisherThread::~PublisherThread() {
  {
    std::lock_guard<std::mutex> guard(m_wakeMutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

DataPortStatus::Enum PublisherThread::write(CdrSample* sample) {
  if (m_lost) return DataPortStatus::CONNECTION_LOST;
  // Only a connection made after the port decided to encode nothing.
  if (sample == 0) return DataPortStatus::PORT_OK;
  m_spare.assign(sample->bytes(), sample->bytes() + sample->size());
  const BufferStatus::Enum status = m_buffer.write(m_spare, true);
  // The thread is woken whatever the buffer answered, because a full buffer needs draining too.
  if (!m_periodic) {
    {
      std::lock_guard<std::mutex> guard(m_wakeMutex);
      m_pending = true;
    }
    m_wake.notify_one();
  }
  return fromBufferStatus(status);
}

bool PublisherThread::waitForWork() {
  std::unique_lock<std::mutex> lock(m_wakeMutex);
  if (m_periodic) {
    // Absolute deadlines, so the rate does not drift; after a long send the
    // schedule restarts from now instead of catching up.
    const auto now = std::chrono::steady_clock::now();
    // With a period of 100 ms, a deadline 60 ms in the past gives a next turn in 40 ms; one 250 ms
    // in the past is reset, and the next turn is 100 ms away.
    if (m_next < now - m_period) m_next = now;
    m_next += m_period;
    m_wake.wait_until(lock, m_next, [this] { return m_stop; });
  } else {
    m_wake.wait(lock, [this] { return m_stop || m_pending; });
    // Cleared before the buffer is read, so a write during the send raises it again and is not
    // missed.
    m_pending = false;
  }
  return !m_stop;
}

void PublisherThread::run() {
  while (waitForWork()) {
    if (!m_lost) sendWaiting();
  }
}

void PublisherThread::sendWaiting() {
  bool little = true;
  switch (m_policy) {
    case PUSH_FIFO:
      if (m_buffer.read(m_sending, little) == BufferStatus::BUFFER_OK && send() && !m_periodic &&
          m_buffer.readable() > 0) {
        // One sample per wake-up; come back at once for the rest.
        std::lock_guard<std::mutex> guard(m_wakeMutex);
        // Raised by hand because waitForWork() cleared it: after three merged writes, two samples
        // would otherwise lie there until the next write.
        m_pending = true;
      }
      break;
    case PUSH_ALL:
      while (m_buffer.read(m_sending, little) == BufferStatus::BUFFER_OK && send()) {
      }
      break;
    case PUSH_SKIP:
      while (m_buffer.read(m_sending, little) == BufferStatus::BUFFER_OK) {
        // The count runs on across wake-ups and includes dropped samples: with a skip count of 2,
        // samples 0, 3 and 6 are sent.
        if (m_skipped++ % (m_skipCount + 1) == 0 && !send()) break;
      }
      break;
  }
}

bool PublisherThread::send() {
  if (m_consumer->put(m_sending.data(), m_sending.size()) != DataPortStatus::CONNECTION_LOST) {
    return true;
  }
  m_lost = true;
  m_onLost(m_consumer->lastFailure().c_str());
  return false;
}

}  // namespace RTC
