// The InPortCdr object an in-port creates for one push connection. put()
// copies the bytes into the receiver's own spare storage, checks them
// against the port's data type, and only then swaps them into the port's
// shared ring buffer, so the buffer lock is held for a swap and a refused
// sample never enters the buffer. Answers _is_a for both repository ids
// that peers use for this interface. A sample refused for the port's byte
// limit is reported once on standard error, under the receiver's label.
#ifndef RTM_SRC_DATAPORT_INPORTCDRRECEIVER_H
#define RTM_SRC_DATAPORT_INPORTCDRRECEIVER_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rtm/CdrCodec.h>
#include <rtm/RTC.h>

#include "CdrRingBuffer.h"

namespace RTC {

class InPortCdrReceiver : public virtual POA_OpenRTM::InPortCdr,
                          public virtual PortableServer::RefCountServantBase {
 public:
  // Takes ownership of `check`. `label` names the port and the connection.
  InPortCdrReceiver(std::shared_ptr<CdrRingBuffer> buffer, CdrSampleCheck* check,
                    std::string label);

  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override;
  CORBA::Boolean _is_a(const char* repository_id) override;

  void setLittleEndian(bool little_endian) { m_littleEndian = little_endian; }

 private:
  std::shared_ptr<CdrRingBuffer> m_buffer;
  std::unique_ptr<CdrSampleCheck> m_check;
  const std::string m_label;
  std::atomic<bool> m_littleEndian;
  std::mutex m_mutex;
  bool m_reported;
  std::vector<unsigned char> m_spare;
};

// Maps the result of a buffer write to what put() reports.
OpenRTM::PortStatus toPortStatus(BufferStatus::Enum status);

// Writes a checked sample into `buffer`; a sample refused for the port's
// byte limit is reported once (`reported`) under `label`.
BufferStatus::Enum keepSample(CdrRingBuffer& buffer, std::vector<unsigned char>& bytes,
                              bool little_endian, const std::string& label, bool& reported);

}  // namespace RTC

#endif
