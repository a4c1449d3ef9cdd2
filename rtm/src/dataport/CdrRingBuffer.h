// A ring buffer of encoded samples, written by one connection (a receiver,
// a pull connector, or an out-port's writer) and read by one reader.
// Samples move in and out by swapping vectors, so the lock is held only
// for the swap: a writer fills its own spare vector outside the lock and
// swaps it in; the vector it gets back is storage to reuse. Vectors
// circulate between the slots, the reader and the writer, so once they
// have grown to the sample size no operation allocates.
//
// Settings: length (default 8), full policy overwrite (drop the oldest,
// default) | do_nothing (refuse) | block (wait the write timeout for room),
// empty policy readback (default) | do_nothing | block (wait the read
// timeout); both timeouts default to 1 s. With readback the buffer itself
// reports BUFFER_EMPTY; the reader keeps the last sample and reads it again.
// At most kMaxLength slots and kMaxTimeout seconds of waiting.
//
// The buffers of one in-port share a PortShare: every sample is stamped
// with the port's arrival count, so the port reads its buffers' samples in
// the order they came, and the port counts the samples waiting in all of
// them. The share also bounds the storage of the port's buffers: a buffer
// reserves length times its largest sample, and a sample that would take
// the reservations of the port past its byte limit is refused
// (BUFFER_ERROR).
#ifndef RTM_SRC_DATAPORT_CDRRINGBUFFER_H
#define RTM_SRC_DATAPORT_CDRRINGBUFFER_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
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

  struct Settings {
    std::size_t length = 8;
    FullPolicy fullPolicy = FULL_OVERWRITE;
    EmptyPolicy emptyPolicy = EMPTY_READBACK;
    double writeTimeout = 1.0;
    double readTimeout = 1.0;
  };

  // What the buffers of one port share. byteLimit bounds the sum of their
  // reservations.
  struct PortShare {
    explicit PortShare(std::size_t byte_limit) : byteLimit(byte_limit) {}
    std::atomic<std::size_t> byteLimit;
    std::atomic<std::uint64_t> arrivals{0};
    std::atomic<std::size_t> waiting{0};
    std::atomic<std::size_t> reserved{0};
  };

  // The settings of a buffer node (length, write.*, read.*) over the
  // defaults, as a port takes its own: values beyond the bounds are cut to
  // them, values that mean nothing keep the default.
  static Settings lenientSettings(const coil::Properties& prop);

  explicit CdrRingBuffer(std::shared_ptr<PortShare> share = nullptr);
  ~CdrRingBuffer();
  CdrRingBuffer(const CdrRingBuffer&) = delete;
  CdrRingBuffer& operator=(const CdrRingBuffer&) = delete;

  // Applies the settings and empties the buffer.
  void init(const Settings& settings);
  void init(const coil::Properties& prop) { init(lenientSettings(prop)); }

  // Swaps `bytes` into the newest slot; `bytes` comes back holding storage
  // to reuse. BUFFER_OK, BUFFER_FULL (do_nothing), TIMEOUT (block), or
  // BUFFER_ERROR when the port's byte limit has no room for such samples.
  BufferStatus::Enum write(std::vector<unsigned char>& bytes, bool little_endian);
  // Swaps the oldest waiting sample into `bytes`; the reader's old vector
  // stays in the buffer as spare storage. BUFFER_EMPTY, or TIMEOUT (block).
  BufferStatus::Enum read(std::vector<unsigned char>& bytes, bool& little_endian);
  // The arrival stamp of the oldest waiting sample; false when none waits.
  bool oldestArrival(std::uint64_t& arrival) const;

  // The number of waiting samples; reads no lock, so a reader may poll it.
  std::size_t readable() const { return m_readable.load(std::memory_order_acquire); }
  std::size_t length() const;
  // The byte limit of the port's account (none: the largest size).
  std::size_t byteLimit() const;
  FullPolicy fullPolicy() const;
  EmptyPolicy emptyPolicy() const;

 private:
  struct Slot {
    std::vector<unsigned char> bytes;
    bool little_endian = true;
    std::uint64_t arrival = 0;
  };
  BufferStatus::Enum waitReadable(std::unique_lock<std::mutex>& lock);
  // Grows the reservation for samples of `size` bytes; false when the
  // port's limit has no room. Called with the lock held.
  bool reserveFor(std::size_t size);
  void releaseReservation();
  Slot& slot(std::size_t index) { return m_slots[index % m_slots.size()]; }

  const std::shared_ptr<PortShare> m_share;
  mutable std::mutex m_mutex;
  std::condition_variable m_notEmpty;
  std::condition_variable m_notFull;
  std::vector<Slot> m_slots;
  std::size_t m_head;
  std::size_t m_count;
  std::atomic<std::size_t> m_readable;
  Settings m_settings;
  std::size_t m_largest;   // the largest sample size reserved for
  std::size_t m_reserved;  // this buffer's part of the port's reservations
};

}  // namespace RTC

#endif
