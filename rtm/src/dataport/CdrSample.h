// One encoded sample of an out-port, shared between the writer and the
// publishers that send it. The writer encodes into the sample's stream
// and hands the same sample to every connector that wants it; a publisher
// that sends from its own thread keeps a reference until the call is done,
// so a large sample is encoded once and never copied on its way to the
// peers. The last release returns the sample to its pool. Samples keep
// their stream's storage, so once a port has as many as it has samples in
// flight at once, writing allocates nothing.
#ifndef RTM_SRC_DATAPORT_CDRSAMPLE_H
#define RTM_SRC_DATAPORT_CDRSAMPLE_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include <omniORB4/CORBA.h>

namespace RTC {

class CdrSamplePool;

class CdrSample {
 public:
  explicit CdrSample(CdrSamplePool& pool);

  // The emptied stream, set to little-endian, for the writer to encode
  // into; only while no one else holds the sample.
  cdrMemoryStream& beginEncoding();
  // Records where the encoded bytes lie; the sample is read-only from here
  // on until it comes back to the writer.
  void finishEncoding();
  const unsigned char* bytes() const { return m_bytes; }
  std::size_t size() const { return m_size; }

  void retain() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last one returns the sample to the pool.
  void release();
  // True while someone besides the caller holds the sample.
  bool shared() const { return m_refs.load(std::memory_order_acquire) > 1; }

 private:
  friend class CdrSamplePool;
  CdrSamplePool& m_pool;
  std::atomic<int> m_refs;
  cdrMemoryStream m_cdr;
  const unsigned char* m_bytes;
  std::size_t m_size;
};

// The samples of one out-port. take() reuses a returned sample, and makes a
// new one only when every sample is still held; the lock is held for a
// pointer move only.
class CdrSamplePool {
 public:
  CdrSamplePool() {}
  CdrSamplePool(const CdrSamplePool&) = delete;
  CdrSamplePool& operator=(const CdrSamplePool&) = delete;

  // A sample with one reference, the caller's.
  CdrSample* take();

 private:
  friend class CdrSample;
  void giveBack(CdrSample* sample);

  std::mutex m_mutex;
  std::vector<std::unique_ptr<CdrSample>> m_samples;
  std::vector<CdrSample*> m_free;
};

}  // namespace RTC

#endif
