// The out-port's side of one connection. A push connector hands each
// sample to its publisher; a pull connector owns the OutPortCdr provider
// that the peer calls get() on, keeps a copy of every sample there, and
// withdraws the provider from the POA when destroyed.
#ifndef RTM_SRC_DATAPORT_OUTPORTCONNECTOR_H
#define RTM_SRC_DATAPORT_OUTPORTCONNECTOR_H

#include <memory>
#include <string>

#include <rtm/DataPortStatus.h>
#include <rtm/RTC.h>

namespace RTC {

class CdrSample;
class OutPortCdrProvider;
class Publisher;

class OutPortConnector {
 public:
  explicit OutPortConnector(const std::string& id) : m_id(id) {}
  virtual ~OutPortConnector() {}
  const std::string& id() const { return m_id; }
  // Offers this write's sample; null when the port encoded none, because
  // no connector wanted one.
  virtual DataPortStatus::Enum write(CdrSample* sample) = 0;
  // True when the connector needs every sample written; false when it
  // asks for samples through the port's demand count.
  virtual bool takesEverySample() const = 0;
  // True when the connector calls the peer (push), false when the peer
  // calls it (pull).
  virtual bool callsPeer() const = 0;
  // True when write() waits for the peer's answer (flush). Such a
  // connector can instead start the call on a thread of its own and
  // finish it later: start() is false when it started nothing, and write()
  // must then be called as usual.
  virtual bool sendsInWrite() const { return false; }
  virtual bool start(CdrSample*) { return false; }
  virtual DataPortStatus::Enum finish() { return DataPortStatus::PORT_OK; }

 private:
  std::string m_id;
};

class OutPortPushConnector : public OutPortConnector {
 public:
  OutPortPushConnector(const std::string& id, std::unique_ptr<Publisher> publisher);
  ~OutPortPushConnector() override;
  DataPortStatus::Enum write(CdrSample* sample) override;
  bool takesEverySample() const override;
  bool callsPeer() const override { return true; }
  bool sendsInWrite() const override;
  bool start(CdrSample* sample) override;
  DataPortStatus::Enum finish() override;

 private:
  std::unique_ptr<Publisher> m_publisher;
};

class OutPortPullConnector : public OutPortConnector {
 public:
  // Creates and activates the provider.
  explicit OutPortPullConnector(const std::string& id);
  ~OutPortPullConnector() override;
  // The provider's reference; not duplicated.
  OpenRTM::OutPortCdr_ptr providerRef() const { return m_ref.in(); }
  DataPortStatus::Enum write(CdrSample* sample) override;
  bool takesEverySample() const override { return true; }
  bool callsPeer() const override { return false; }

 private:
  OutPortCdrProvider* m_provider;
  OpenRTM::OutPortCdr_var m_ref;
};

}  // namespace RTC

#endif
