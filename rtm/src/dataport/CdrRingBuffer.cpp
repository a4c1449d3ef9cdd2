/*
 * Implements a bounded queue of encoded samples over a circular slot array, with one mutex
 * guarding the slots, counters and settings. A write reserves storage in the port's shared
 * account, makes room as the full policy says, swaps the sample in and wakes a reader; a read
 * waits as the empty policy says, swaps the oldest sample out and wakes a writer. Each change of
 * the count is mirrored in the share's waiting total and in the atomic that readable() polls.
 */
#include "CdrRingBuffer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include <coil/stringutil.h>

namespace RTC {

namespace {

std::chrono::nanoseconds toDuration(double seconds) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(seconds));
}

std::string setting(const coil::Properties& prop, const char* key) {
  std::string value = prop.getProperty(key);
  return coil::normalize(value);
}

}  // namespace

// std::min takes its arguments by reference, so kMaxLength needs this definition outside the
// class.
const std::size_t CdrRingBuffer::kMaxLength;
constexpr double CdrRingBuffer::kMaxTimeout;

CdrRingBuffer::Settings CdrRingBuffer::lenientSettings(const coil::Properties& prop) {
  Settings result;
  long length = 0;
  // A length of 5000 is cut to 1024, while 0 or a negative one leaves the default of 8.
  if (coil::stringTo(length, prop.getProperty("length").c_str()) && length > 0) {
    result.length = std::min(static_cast<std::size_t>(length), kMaxLength);
  }
  const std::string full = setting(prop, "write.full_policy");
  // Words that match neither test, "overwrite" among them, leave the default policy standing.
  if (full == "do_nothing") result.fullPolicy = FULL_DO_NOTHING;
  if (full == "block") result.fullPolicy = FULL_BLOCK;
  const std::string empty = setting(prop, "read.empty_policy");
  if (empty == "do_nothing") result.emptyPolicy = EMPTY_DO_NOTHING;
  if (empty == "block") result.emptyPolicy = EMPTY_BLOCK;
  double value = 0.0;
  if (coil::stringTo(value, prop.getProperty("write.timeout").c_str()) && value >= 0.0) {
    result.writeTimeout = std::min(value, kMaxTimeout);
  }
  if (coil::stringTo(value, prop.getProperty("read.timeout").c_str()) && value >= 0.0) {
    result.readTimeout = std::min(value, kMaxTimeout);
  }
  return result;
}

CdrRingBuffer::CdrRingBuffer(std::shared_ptr<PortShare> share)
    : m_share(std::move(share)),
      m_slots(Settings().length),
      m_head(0),
      m_count(0),
      m_readable(0),
      m_largest(0),
      m_reserved(0) {}

// Takes this buffer's samples and reservation out of the port's totals, which outlive it as long
// as another owner holds the share.
CdrRingBuffer::~CdrRingBuffer() {
  if (m_share) m_share->waiting.fetch_sub(m_count);
  releaseReservation();
}

void CdrRingBuffer::releaseReservation() {
  if (m_share) m_share->reserved.fetch_sub(m_reserved);
  m_reserved = 0;
  m_largest = 0;
}

void CdrRingBuffer::init(const Settings& settings) {
  std::lock_guard<std::mutex> guard(m_mutex);
  // Must come before m_count is reset, or the port would go on counting the discarded samples.
  if (m_share) m_share->waiting.fetch_sub(m_count);
  releaseReservation();
  m_slots.clear();
  // At least one slot always exists, which keeps the modulo in slot() and the division in
  // reserveFor valid.
  m_slots.resize(std::max<std::size_t>(1, std::min(settings.length, kMaxLength)));
  m_head = 0;
  m_count = 0;
  m_readable = 0;
  m_settings = settings;
  // Writers blocked on a full buffer can go on, since it is now empty.
  m_notFull.notify_all();
}

// Keeps m_reserved equal to the slot count times m_largest. With 8 slots, growing from 100 to 150
// bytes raises it from 800 to 1200, so only the extra 400 is charged to the port.
bool CdrRingBuffer::reserveFor(std::size_t size) {
  if (size <= m_largest) return true;
  const std::size_t slots = m_slots.size();
  if (size > std::numeric_limits<std::size_t>::max() / slots) return false;
  const std::size_t wanted = slots * size;
  if (m_share) {
    const std::size_t extra = wanted - m_reserved;
    std::size_t now = m_share->reserved.load();
    do {
      // The second test catches a sum that wraps around. When another buffer changes the total
      // first, the exchange reloads now and the limit is checked again.
      if (now + extra > m_share->byteLimit || now + extra < now) return false;
    } while (!m_share->reserved.compare_exchange_weak(now, now + extra));
  }
  m_reserved = wanted;
  m_largest = size;
  return true;
}

BufferStatus::Enum CdrRingBuffer::write(std::vector<unsigned char>& bytes, bool little_endian) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Until the swap below, every early return leaves the caller's sample in its vector.
  if (!reserveFor(bytes.size())) return BufferStatus::BUFFER_ERROR;
  bool dropped = false;
  if (m_count == m_slots.size()) {
    if (m_settings.fullPolicy == FULL_DO_NOTHING) return BufferStatus::BUFFER_FULL;
    if (m_settings.fullPolicy == FULL_BLOCK &&
        !m_notFull.wait_for(lock, toDuration(m_settings.writeTimeout),
                            [this] { return m_count < m_slots.size(); })) {
      return BufferStatus::TIMEOUT;
    }
    // After a successful blocking wait there is room, so only the overwrite policy drops the
    // oldest sample here.
    if (m_count == m_slots.size()) {
      ++m_head;
      --m_count;
      dropped = true;
    }
  }
  Slot& target = slot(m_head + m_count);
  target.bytes.swap(bytes);
  target.little_endian = little_endian;
  if (m_share) {
    // Stamping under the lock makes stamps rise in slot order. A dropped sample and its
    // replacement cancel out, so waiting stays unchanged then.
    target.arrival = m_share->arrivals.fetch_add(1);
    if (!dropped) m_share->waiting.fetch_add(1);
  }
  ++m_count;
  m_readable.store(m_count, std::memory_order_release);
  m_notEmpty.notify_one();
  return BufferStatus::BUFFER_OK;
}

BufferStatus::Enum CdrRingBuffer::waitReadable(std::unique_lock<std::mutex>& lock) {
  if (m_count > 0) return BufferStatus::BUFFER_OK;
  // Readback and do_nothing behave alike at this level: both return at once.
  if (m_settings.emptyPolicy != EMPTY_BLOCK) return BufferStatus::BUFFER_EMPTY;
  if (!m_notEmpty.wait_for(lock, toDuration(m_settings.readTimeout),
                           [this] { return m_count > 0; })) {
    return BufferStatus::TIMEOUT;
  }
  return BufferStatus::BUFFER_OK;
}

BufferStatus::Enum CdrRingBuffer::read(std::vector<unsigned char>& bytes, bool& little_endian) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const BufferStatus::Enum status = waitReadable(lock);
  if (status != BufferStatus::BUFFER_OK) return status;
  Slot& source = slot(m_head);
  source.bytes.swap(bytes);
  little_endian = source.little_endian;
  ++m_head;
  --m_count;
  if (m_share) m_share->waiting.fetch_sub(1);
  m_readable.store(m_count, std::memory_order_release);
  m_notFull.notify_one();
  return BufferStatus::BUFFER_OK;
}

bool CdrRingBuffer::oldestArrival(std::uint64_t& arrival) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_count == 0) return false;
  // Repeats the index rule of slot(), which is not const and cannot be called here.
  arrival = m_slots[m_head % m_slots.size()].arrival;
  return true;
}

std::size_t CdrRingBuffer::length() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_slots.size();
}

std::size_t CdrRingBuffer::byteLimit() const {
  return m_share ? m_share->byteLimit.load() : std::numeric_limits<std::size_t>::max();
}

CdrRingBuffer::FullPolicy CdrRingBuffer::fullPolicy() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_settings.fullPolicy;
}

CdrRingBuffer::EmptyPolicy CdrRingBuffer::emptyPolicy() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_settings.emptyPolicy;
}

}  // namespace RTC
