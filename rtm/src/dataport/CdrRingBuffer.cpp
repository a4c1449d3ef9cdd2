#include "CdrRingBuffer.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <coil/stringutil.h>

namespace RTC {

namespace {

const std::size_t kDefaultLength = 8;
const double kDefaultTimeout = 1.0;

std::chrono::nanoseconds toDuration(double seconds) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(seconds));
}

std::string setting(const coil::Properties& prop, const char* key) {
  std::string value = prop.getProperty(key);
  return coil::normalize(value);
}

// The length setting, when it is a positive number.
bool lengthSetting(const coil::Properties& prop, long& length) {
  return coil::stringTo(length, prop.getProperty("length").c_str()) && length > 0;
}

// A timeout setting, when it is a number of seconds, zero or more.
bool timeoutSetting(const coil::Properties& prop, const char* key, double& seconds) {
  return coil::stringTo(seconds, prop.getProperty(key).c_str()) && seconds >= 0.0;
}

}  // namespace

const std::size_t CdrRingBuffer::kMaxLength;
constexpr double CdrRingBuffer::kMaxTimeout;

bool CdrRingBuffer::withinBounds(const coil::Properties& prop) {
  long length = 0;
  if (lengthSetting(prop, length) && static_cast<unsigned long>(length) > kMaxLength) return false;
  for (const char* key : {"write.timeout", "read.timeout"}) {
    double seconds = 0.0;
    if (timeoutSetting(prop, key, seconds) && !(seconds <= kMaxTimeout)) return false;
  }
  return true;
}

CdrRingBuffer::CdrRingBuffer()
    : m_slots(kDefaultLength),
      m_head(0),
      m_count(0),
      m_readable(0),
      m_fullPolicy(FULL_OVERWRITE),
      m_emptyPolicy(EMPTY_READBACK),
      m_writeTimeout(kDefaultTimeout),
      m_readTimeout(kDefaultTimeout) {}

void CdrRingBuffer::init(const coil::Properties& prop) {
  std::size_t length = kDefaultLength;
  long requested = 0;
  if (lengthSetting(prop, requested)) {
    length = std::min(static_cast<std::size_t>(requested), kMaxLength);
  }
  FullPolicy full = FULL_OVERWRITE;
  const std::string full_text = setting(prop, "write.full_policy");
  if (full_text == "do_nothing") full = FULL_DO_NOTHING;
  if (full_text == "block") full = FULL_BLOCK;
  EmptyPolicy empty = EMPTY_READBACK;
  const std::string empty_text = setting(prop, "read.empty_policy");
  if (empty_text == "do_nothing") empty = EMPTY_DO_NOTHING;
  if (empty_text == "block") empty = EMPTY_BLOCK;
  double write_timeout = kDefaultTimeout;
  double read_timeout = kDefaultTimeout;
  double value = 0.0;
  if (timeoutSetting(prop, "write.timeout", value)) write_timeout = std::min(value, kMaxTimeout);
  if (timeoutSetting(prop, "read.timeout", value)) read_timeout = std::min(value, kMaxTimeout);

  std::lock_guard<std::mutex> guard(m_mutex);
  m_slots.resize(length);
  m_head = 0;
  m_count = 0;
  m_readable = 0;
  m_fullPolicy = full;
  m_emptyPolicy = empty;
  m_writeTimeout = write_timeout;
  m_readTimeout = read_timeout;
  m_notFull.notify_all();
}

BufferStatus::Enum CdrRingBuffer::write(std::vector<unsigned char>& bytes, bool little_endian) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_count == m_slots.size()) {
    if (m_fullPolicy == FULL_DO_NOTHING) return BufferStatus::BUFFER_FULL;
    if (m_fullPolicy == FULL_BLOCK && !m_notFull.wait_for(lock, toDuration(m_writeTimeout), [this] {
          return m_count < m_slots.size();
        })) {
      return BufferStatus::TIMEOUT;
    }
    if (m_count == m_slots.size()) {
      ++m_head;
      --m_count;
    }
  }
  Slot& target = slot(m_head + m_count);
  target.bytes.swap(bytes);
  target.little_endian = little_endian;
  ++m_count;
  m_readable.store(m_count, std::memory_order_release);
  m_notEmpty.notify_one();
  return BufferStatus::BUFFER_OK;
}

BufferStatus::Enum CdrRingBuffer::waitReadable(std::unique_lock<std::mutex>& lock) {
  if (m_count > 0) return BufferStatus::BUFFER_OK;
  if (m_emptyPolicy != EMPTY_BLOCK) return BufferStatus::BUFFER_EMPTY;
  if (!m_notEmpty.wait_for(lock, toDuration(m_readTimeout), [this] { return m_count > 0; })) {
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
  m_readable.store(m_count, std::memory_order_release);
  m_notFull.notify_one();
  return BufferStatus::BUFFER_OK;
}

std::size_t CdrRingBuffer::length() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_slots.size();
}

CdrRingBuffer::FullPolicy CdrRingBuffer::fullPolicy() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_fullPolicy;
}

CdrRingBuffer::EmptyPolicy CdrRingBuffer::emptyPolicy() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_emptyPolicy;
}

}  // namespace RTC
