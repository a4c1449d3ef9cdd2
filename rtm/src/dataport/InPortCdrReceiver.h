// The InPortCdr object an in-port creates for one push connection. put()
// copies the bytes into the receiver's own spare storage, checks them
// against the port's data type, and only then swaps them into the port's
// shared ring buffer, so the buffer lock is held for a swap and a refused
// sample never enters the buffer. Answers _is_a for both repository ids
// that peers use for this interface.
#ifndef RTM_SRC_DATAPORT_INPORTCDRRECEIVER_H
#define RTM_SRC_DATAPORT_INPORTCDRRECEIVER_H

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <rtm/CdrCodec.h>
#include <rtm/RTC.h>

#include "CdrRingBuffer.h"

namespace RTC {

class InPortCdrReceiver : public virtual POA_OpenRTM::InPortCdr,
                          public virtual PortableServer::RefCountServantBase {
 public:
  // Takes ownership of `check`.
  InPortCdrReceiver(std::shared_ptr<CdrRingBuffer> buffer, CdrSampleCheck* check);

  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override;
  CORBA::Boolean _is_a(const char* repository_id) override;

  void setLittleEndian(bool little_endian) { m_littleEndian = little_endian; }

 private:
  std::shared_ptr<CdrRingBuffer> m_buffer;
  std::unique_ptr<CdrSampleCheck> m_check;
  std::atomic<bool> m_littleEndian;
  std::mutex m_mutex;
  std::vector<unsigned char> m_spare;
};

// Maps the result of a buffer write to what put() reports.
OpenRTM::PortStatus toPortStatus(BufferStatus::Enum status);

}  // namespace RTC

#endif
