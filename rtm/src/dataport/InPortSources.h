// The connections of one in-port as its reader meets them: each one's
// connector with its own ring buffer, and the buffers of connections that
// have gone while samples still waited in them. readOldest() takes the
// sample that arrived first among all the buffers, so that samples are
// read in arrival order whichever connection brought them. The buffers
// share one account of the port (arrival stamps, the count of waiting
// samples, the byte limit of their storage).
//
// Finding, adding and removing a connection cost the same however many
// the port has: live connections are found through an index by id, and a
// source leaves the list by taking the place of the last one.
//
// Locks: the sources lock guards the list, the index and the port's
// settings. The reader takes
// it to pick a buffer and swap one sample out (the buffer's own lock for
// the swap) and, for pull connections, while it calls their peers' get();
// ORB threads take it to add or remove a connection, and to destroy a
// removed connector (which withdraws its receiver without waiting for it).
#ifndef RTM_SRC_DATAPORT_INPORTSOURCES_H
#define RTM_SRC_DATAPORT_INPORTSOURCES_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "CdrRingBuffer.h"
#include "InPortConnector.h"

namespace RTC {

class InPortSources {
 public:
  explicit InPortSources(std::size_t byte_limit);
  ~InPortSources();

  // The port's own buffer settings, under which connections lay theirs.
  void setSettings(const CdrRingBuffer::Settings& settings);
  CdrRingBuffer::Settings settings() const;
  // True when the port's empty policy reads the last sample back; reads
  // no lock.
  bool readsBack() const { return m_readsBack.load(std::memory_order_relaxed); }
  void setByteLimit(std::size_t bytes) { m_share->byteLimit = bytes; }
  std::size_t byteLimit() const { return m_share->byteLimit; }
  // At most this many gone connections keep their waiting samples.
  void setGoneLimit(std::size_t count);

  // A new, empty buffer with these settings on the port's account.
  std::shared_ptr<CdrRingBuffer> newBuffer(const CdrRingBuffer::Settings& settings) const;
  // Adds the connector with its buffer; one with the same id is replaced.
  void keep(InPortConnector* connector, std::shared_ptr<CdrRingBuffer> buffer);
  // Removes the connection's connector (with only_pulling, only a pull
  // one); its buffer stays while samples wait in it.
  void remove(const std::string& id, bool only_pulling);
  bool has(const std::string& id) const;

  std::size_t connectorCount() const { return static_cast<std::size_t>(m_connected.load()); }
  bool pulling() const { return m_pulling.load() > 0; }
  // Samples waiting in all the buffers; reads no lock.
  std::size_t waiting() const { return m_share->waiting.load(std::memory_order_acquire); }

  // Calls pull() on every pull connector; the ids of those whose peer was
  // found gone are added to `lost`.
  void pull(std::vector<std::string>& lost);
  // Swaps the oldest waiting sample into `bytes`; false when none waits.
  bool readOldest(std::vector<unsigned char>& bytes, bool& little_endian);

 private:
  struct Source {
    std::string id;
    InPortConnector* connector;  // null once the connection has gone
    std::shared_ptr<CdrRingBuffer> buffer;
  };
  // True while a connector or a call in it still holds the buffer.
  static bool writable(const Source& source);
  void erase(std::size_t index);
  void sweepGone();

  CdrRingBuffer::Settings m_settings;
  const std::shared_ptr<CdrRingBuffer::PortShare> m_share;
  mutable std::mutex m_mutex;
  std::vector<Source> m_sources;
  std::unordered_map<std::string, std::size_t> m_positions;
  std::size_t m_gone;
  std::size_t m_goneLimit;
  std::atomic<int> m_connected;
  std::atomic<int> m_pulling;
  std::atomic<bool> m_readsBack;
};

}  // namespace RTC

#endif
