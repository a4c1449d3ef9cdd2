/*
 * Keeps an in-port's connections and hands their samples to the reader in order of arrival.
 * m_sources holds live and gone connections together, while m_positions knows only the live ones;
 * m_gone counts entries without a connector. keep() and remove() turn live entries into gone ones,
 * and sweepGone() later drops those. The atomic counters change under the lock but are read
 * without it.
 */
#include "InPortSources.h"

#include <limits>
#include <utility>

namespace RTC {

InPortSources::InPortSources(std::size_t byte_limit)
    : m_share(std::make_shared<CdrRingBuffer::PortShare>(byte_limit)),
      m_gone(0),
      m_goneLimit(32),
      m_connected(0),
      m_pulling(0),
      m_readsBack(true) {}

InPortSources::~InPortSources() {
  for (Source& source : m_sources) delete source.connector;
}

void InPortSources::setSettings(const CdrRingBuffer::Settings& settings) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_settings = settings;
  m_readsBack = settings.emptyPolicy == CdrRingBuffer::EMPTY_READBACK;
}

CdrRingBuffer::Settings InPortSources::settings() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_settings;
}

void InPortSources::setGoneLimit(std::size_t count) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_goneLimit = count;
  sweepGone();
}

std::shared_ptr<CdrRingBuffer> InPortSources::newBuffer(
    const CdrRingBuffer::Settings& settings) const {
  std::shared_ptr<CdrRingBuffer> buffer = std::make_shared<CdrRingBuffer>(m_share);
  buffer->init(settings);
  return buffer;
}

void InPortSources::keep(InPortConnector* connector, std::shared_ptr<CdrRingBuffer> buffer) {
  InPortConnector* replaced = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_positions.find(connector->id());
    if (found != m_positions.end()) {
      // The samples of the connection replaced stay, as those of a gone one.
      Source& source = m_sources[found->second];
      replaced = source.connector;
      if (replaced->pulls()) --m_pulling;
      std::shared_ptr<CdrRingBuffer> old = std::move(source.buffer);
      source.connector = connector;
      source.buffer = std::move(buffer);
      // This comes after the last use of `source`: push_back may move the vector's elements and
      // leave the reference dangling.
      m_sources.push_back(Source{connector->id(), nullptr, std::move(old)});
      ++m_gone;
    } else {
      m_positions[connector->id()] = m_sources.size();
      m_sources.push_back(Source{connector->id(), connector, std::move(buffer)});
    }
    if (connector->pulls()) ++m_pulling;
    sweepGone();
    m_connected = static_cast<int>(m_positions.size());
  }
  // Deleted after the lock is released, so readers need not wait while the old connector is torn
  // down.
  delete replaced;
}

void InPortSources::remove(const std::string& id, bool only_pulling) {
  std::lock_guard<std::mutex> guard(m_mutex);
  const auto found = m_positions.find(id);
  if (found == m_positions.end()) return;
  const std::size_t index = found->second;
  Source& source = m_sources[index];
  if (only_pulling && !source.connector->pulls()) return;
  m_positions.erase(found);
  if (source.connector->pulls()) --m_pulling;
  // Withdrawing a receiver does not wait for a put() that is still running;
  // that put() holds the buffer, which therefore stays with the gone
  // sources until every writer has let go of it and it has been read out.
  delete source.connector;
  source.connector = nullptr;
  // The connector had to go first, as it may itself hold the buffer. Writers are tested before
  // samples: once the list holds the only reference no new sample can come, whereas in the other
  // order a last put() could slip one in between the tests.
  if (!writable(source) && source.buffer->readable() == 0) {
    erase(index);
  } else {
    ++m_gone;
  }
  sweepGone();
  m_connected = static_cast<int>(m_positions.size());
}

// The list never hands out its own reference, so a count that has fallen to 1 cannot rise again.
bool InPortSources::writable(const Source& source) { return source.buffer.use_count() > 1; }

bool InPortSources::has(const std::string& id) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_positions.count(id) > 0;
}

// Needs the lock held, and leaves m_gone to the caller. With five sources, erasing index 1 moves
// the source at 4 to 1 and, if it is live, sets its position to 1.
void InPortSources::erase(std::size_t index) {
  const std::size_t last = m_sources.size() - 1;
  if (index != last) {
    m_sources[index] = std::move(m_sources[last]);
    if (m_sources[index].connector != nullptr) m_positions[m_sources[index].id] = index;
  }
  m_sources.pop_back();
}

void InPortSources::sweepGone() {
  if (m_gone == 0) return;
  // Read-out gone sources first, then the oldest samples beyond the limit.
  for (std::size_t i = m_sources.size(); i-- > 0;) {
    if (m_sources[i].connector == nullptr && !writable(m_sources[i]) &&
        m_sources[i].buffer->readable() == 0) {
      erase(i);
      --m_gone;
    }
  }
  while (m_gone > m_goneLimit) {
    std::size_t oldest = m_sources.size();
    std::uint64_t oldest_arrival = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
      std::uint64_t arrival = 0;
      if (m_sources[i].connector == nullptr && m_sources[i].buffer->oldestArrival(arrival) &&
          arrival < oldest_arrival) {
        oldest = i;
        oldest_arrival = arrival;
      }
    }
    // Empty buffers have no arrival to compare. When only gone sources that are empty but still
    // held by a writer remain, none can be chosen, and m_gone stays above the limit for now.
    if (oldest == m_sources.size()) break;
    erase(oldest);
    --m_gone;
  }
}

void InPortSources::pull(std::vector<std::string>& lost) {
  std::lock_guard<std::mutex> guard(m_mutex);
  for (Source& source : m_sources) {
    if (source.connector != nullptr && source.connector->pulls() &&
        source.connector->pull() == DataPortStatus::CONNECTION_LOST) {
      // Only reported here: the connector stays in the list until remove() is called for its id.
      lost.push_back(source.id);
    }
  }
}

bool InPortSources::readOldest(std::vector<unsigned char>& bytes, bool& little_endian) {
  // Lets a reader that polls an empty port return without taking the lock.
  if (waiting() == 0) return false;
  std::lock_guard<std::mutex> guard(m_mutex);
  CdrRingBuffer* oldest = nullptr;
  if (m_sources.size() == 1) {
    oldest = m_sources[0].buffer.get();
  } else {
    std::uint64_t oldest_arrival = std::numeric_limits<std::uint64_t>::max();
    for (const Source& source : m_sources) {
      std::uint64_t arrival = 0;
      // Gone sources take part as well. With oldest arrivals 5, 3 and 9 the second buffer is read;
      // an empty one is passed over.
      if (source.buffer->oldestArrival(arrival) && arrival < oldest_arrival) {
        oldest = source.buffer.get();
        oldest_arrival = arrival;
      }
    }
  }
  return oldest != nullptr && oldest->read(bytes, little_endian) == BufferStatus::BUFFER_OK;
}

}  // namespace RTC
