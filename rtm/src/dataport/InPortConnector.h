// The in-port's side of one connection. A push connector owns the
// InPortCdr receiver that the peer calls and withdraws it from the POA when
// destroyed. A pull connector holds the peer's OutPortCdr and, on pull(),
// fetches the peer's last sample, checks it, and writes it into the
// connection's buffer.
#ifndef RTM_SRC_DATAPORT_INPORTCONNECTOR_H
#define RTM_SRC_DATAPORT_INPORTCONNECTOR_H

#include <memory>
#include <string>
#include <vector>

#include <rtm/CdrCodec.h>
#include <rtm/DataPortStatus.h>
#include <rtm/RTC.h>

#include "CdrRingBuffer.h"

namespace RTC {

class InPortCdrReceiver;

class InPortConnector {
 public:
  explicit InPortConnector(const std::string& id) : m_id(id) {}
  virtual ~InPortConnector() {}
  const std::string& id() const { return m_id; }
  virtual void setLittleEndian(bool little_endian) = 0;
  // Fetches a sample from a pull peer into the buffer (push: nothing to do).
  // CONNECTION_LOST comes once, for the call that found the peer gone.
  virtual DataPortStatus::Enum pull() { return DataPortStatus::PORT_OK; }
  virtual bool pulls() const { return false; }

 private:
  std::string m_id;
};

class InPortPushConnector : public InPortConnector {
 public:
  // Creates and activates the receiver; takes ownership of `check`.
  // `label` names the port and the connection in messages.
  InPortPushConnector(const std::string& id, std::shared_ptr<CdrRingBuffer> buffer,
                      CdrSampleCheck* check, const std::string& label);
  ~InPortPushConnector() override;
  // The receiver's reference; not duplicated.
  OpenRTM::InPortCdr_ptr receiverRef() const { return m_ref.in(); }
  void setLittleEndian(bool little_endian) override;

 private:
  InPortCdrReceiver* m_receiver;
  OpenRTM::InPortCdr_var m_ref;
};

class InPortPullConnector : public InPortConnector {
 public:
  // Takes ownership of `check`.
  InPortPullConnector(const std::string& id, OpenRTM::OutPortCdr_ptr peer,
                      std::shared_ptr<CdrRingBuffer> buffer, CdrSampleCheck* check,
                      const std::string& label);
  void setLittleEndian(bool little_endian) override { m_littleEndian = little_endian; }
  DataPortStatus::Enum pull() override;
  bool pulls() const override { return true; }

 private:
  OpenRTM::OutPortCdr_var m_peer;
  std::shared_ptr<CdrRingBuffer> m_buffer;
  std::unique_ptr<CdrSampleCheck> m_check;
  const std::string m_label;
  bool m_littleEndian;
  bool m_lost;
  bool m_reported;
  std::vector<unsigned char> m_spare;
};

}  // namespace RTC

#endif
