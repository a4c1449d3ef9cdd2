// A ring buffer of encoded samples, shared by the writers (receivers, or the
// writer of an out-port) and one reader. Samples move in and out by
// swapping vectors, so the lock is held only for the swap: a writer fills
// its own spare vector outside the lock and swaps it in; the vector it gets
// back is storage to reuse. Vectors circulate between the slots, the
// reader and the writers, so once they have grown to the sample size no
// operation allocates.
//
// Settings (from init, keys under the buffer node): length (default 8),
// write.full_policy overwrite (drop the oldest, default) | do_nothing
// (refuse) | block (wait write.timeout seconds for room), read.empty_policy
// readback (default) | do_nothing | block (wait read.timeout seconds); both
// timeouts default to 1 s. With readback the buffer itself reports
// BUFFER_EMPTY; the reader keeps the last sample and reads it again.
//
// Bounds: at most kMaxLength slots and kMaxTimeout seconds of waiting.
// Ports refuse a connection that asks for more (withinBounds), and init()
// cuts the port's own settings to them, so no setting makes the buffer
// allocate more than kMaxLength slots.
#ifndef RTM_SRC_DATAPORT_CDRRINGBUFFER_H
#define RTM_SRC_DATAPORT_CDRRINGBUFFER_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include <coil/Properties.h>
#include <rtm/BufferStatus.h>

namespace RTC {

class CdrRingBuffer {
 public:
  enum FullPolicy { FULL_OVERWRITE, FULL_DO_NOTHING, FULL_BLOCK };
  enum EmptyPolicy { EMPTY_READBACK, EMPTY_DO_NOTHING, EMPTY_BLOCK };
  static const std::size_t kMaxLength = 1024;
  static constexpr double kMaxTimeout = 10.0;

  // False when `prop` (a buffer node) asks for a longer buffer or a longer
  // wait than the bounds; settings init() ignores count as within them.
  static bool withinBounds(const coil::Properties& prop);

  CdrRingBuffer();
  // Applies the settings of `prop` (a buffer node: length, write.*, read.*)
  // over the defaults and empties the buffer. Unknown values keep the default.
  void init(const coil::Properties& prop);

  // Swaps `bytes` into the newest slot; `bytes` comes back holding storage
  // to reuse. BUFFER_OK, BUFFER_FULL (do_nothing) or TIMEOUT (block).
  BufferStatus::Enum write(std::vector<unsigned char>& bytes, bool little_endian);
  // Swaps the oldest waiting sample into `bytes`; the reader's old vector
  // stays in the buffer as spare storage. BUFFER_EMPTY, or TIMEOUT (block).
  BufferStatus::Enum read(std::vector<unsigned char>& bytes, bool& little_endian);

  // The number of waiting samples; reads no lock, so a reader may poll it.
  std::size_t readable() const { return m_readable.load(std::memory_order_acquire); }
  std::size_t length() const;
  FullPolicy fullPolicy() const;
  EmptyPolicy emptyPolicy() const;

 private:
  struct Slot {
    std::vector<unsigned char> bytes;
    bool little_endian = true;
  };
  BufferStatus::Enum waitReadable(std::unique_lock<std::mutex>& lock);
  Slot& slot(std::size_t index) { return m_slots[index % m_slots.size()]; }

  mutable std::mutex m_mutex;
  std::condition_variable m_notEmpty;
  std::condition_variable m_notFull;
  std::vector<Slot> m_slots;
  std::size_t m_head;
  std::size_t m_count;
  std::atomic<std::size_t> m_readable;
  FullPolicy m_fullPolicy;
  EmptyPolicy m_emptyPolicy;
  double m_writeTimeout;
  double m_readTimeout;
};

}  // namespace RTC

#endif
