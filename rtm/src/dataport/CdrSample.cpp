/*
 * Recycles reference-counted encoding streams: take() hands out a sample with one reference, the
 * writer fills it between beginEncoding and finishEncoding, and the release of the last reference
 * puts it on the pool's free list.
 */
#include "CdrSample.h"

namespace RTC {

CdrSample::CdrSample(CdrSamplePool& pool) : m_pool(pool), m_refs(1), m_bytes(0), m_size(0) {}

cdrMemoryStream& CdrSample::beginEncoding() {
  m_cdr.rewindPtrs();
  m_cdr.setByteSwapFlag(true);
  m_bytes = 0;
  m_size = 0;
  return m_cdr;
}

void CdrSample::finishEncoding() {
  m_bytes = static_cast<const unsigned char*>(m_cdr.bufPtr());
  m_size = m_cdr.bufSize();
}

void CdrSample::release() {
  // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
  // reference.
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) m_pool.giveBack(this);
}

CdrSample* CdrSamplePool::take() {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_free.empty()) {
    m_samples.emplace_back(new CdrSample(*this));
    // Room for every sample, so that giving one back never allocates.
    m_free.reserve(m_samples.size());
    return m_samples.back().get();
  }
  CdrSample* sample = m_free.back();
  m_free.pop_back();
  sample->m_refs.store(1, std::memory_order_relaxed);
  return sample;
}

void CdrSamplePool::giveBack(CdrSample* sample) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_free.push_back(sample);
}

}  // namespace RTC
