// OutPortBase is the type-independent part of a data out-port. Every
// connection gets its own connector. A push connector sends through a
// publisher chosen by dataport.subscription_type: "flush" calls the peer's
// put() inside write(); "new" and "periodic" copy the sample into the
// connector's own buffer and leave the sending to a publisher thread, so a
// slow or large connection never stalls the writer. A pull connector keeps
// the last sample for the peer's get(). A connector whose peer fails (the
// call raises) is reported once on standard error and disconnected on the
// port's clean-up thread; a put() that returns an error status keeps the
// connection.
#ifndef RTM_OUTPORTBASE_H
#define RTM_OUTPORTBASE_H

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <rtm/DataPortStatus.h>
#include <rtm/PortBase.h>

namespace RTC {

class OutPortConnector;

class OutPortBase : public PortBase {
 public:
  OutPortBase(const char* name, const char* data_type);
  virtual ~OutPortBase();

  // Takes the port's properties (buffer.* settings for publisher buffers).
  virtual void init(coil::Properties& prop);
  virtual bool write() = 0;
  coil::Properties& properties();

  virtual void activateInterfaces();
  virtual void deactivateInterfaces();

  // The status of connector `index` (in connection order) after the last
  // write; UNKNOWN_ERROR for an index out of range.
  DataPortStatus::Enum getStatus(int index);
  DataPortStatusList getStatusList();
  std::size_t connectorCount() const;

  // Adds the default byte-order entry, then runs the common protocol.
  virtual ReturnCode_t connect(ConnectorProfile& connector_profile);

  // Called by a connector whose peer is gone: reports it once and has the
  // connection disconnected on the clean-up thread.
  void connectorLost(const std::string& connector_id, const char* reason);

 protected:
  bool hasConnectors() const { return m_connectorCount.load() > 0; }
  // Hands one encoded sample to every connector; true when all took it.
  bool deliver(const unsigned char* bytes, std::size_t size);

  virtual ReturnCode_t publishInterfaces(ConnectorProfile& connector_profile);
  virtual ReturnCode_t subscribeInterfaces(const ConnectorProfile& connector_profile);
  virtual void unsubscribeInterfaces(const ConnectorProfile& connector_profile);
  // Drops a push connector at once: nothing more is sent on a connection
  // whose peers are being told it ends. A pull provider stays until
  // unsubscribe, since the peer may still call it.
  virtual void stopInterfaces(const ConnectorProfile& connector_profile);

 private:
  coil::Properties bufferProperties(const coil::Properties& connector_prop) const;
  void addConnector(OutPortConnector* connector);
  // Removes and destroys the connector (with only_calling, only one that
  // calls its peer).
  void removeConnector(const std::string& id, bool only_calling);

  coil::Properties m_properties;
  mutable std::mutex m_connectorsMutex;
  std::vector<OutPortConnector*> m_connectors;
  DataPortStatusList m_statuses;
  std::atomic<int> m_connectorCount;
};

}  // namespace RTC

#endif
