// OutPortBase is the type-independent part of a data out-port. Every
// connection gets its own connector. A push connector sends through a
// publisher chosen by dataport.subscription_type: "flush" calls the peer's
// put() inside write(); "new" and "periodic" leave the sending to a
// publisher thread, so a slow or large connection never stalls the writer.
// With push_policy "new" (the default) such a publisher asks for a sample
// only when it is ready to send one: while no connector wants a sample,
// write() encodes nothing, and a sample it does encode is shared by every
// connector that takes it, never copied. The policies all, fifo and skip
// copy every sample into the publisher's buffer. A pull connector keeps
// the last sample for the peer's get(). A connector whose peer fails (the
// call raises) is reported once on standard error and disconnected on the
// port's clean-up thread; a put() that returns an error status keeps the
// connection.
//
// A flush put() waits at most the flush time limit: the port's
// flush.timeout in seconds (from its properties, port.outport.<name>. or
// port.outport.dataport. in the component's or the manager's
// configuration; default 1, at most 60). A connection may ask for a
// shorter one with dataport.outport.flush.timeout (or dataport.flush.timeout);
// a longer one, or one that is not a number above 0, is refused with
// BAD_PARAMETER. With several flush connections the puts of one write run
// at the same time, so that hung readers cost one time limit together. A
// connection whose settings are not values the port takes (a publisher
// buffer of more than 1024 samples, a wait above 10 s, a length that is no
// whole number, ...) is refused with BAD_PARAMETER and one line on standard
// error naming the setting, and a refused connection leaves nothing behind. At most
// connection_limit connections (default 32; port.outport.<name>. or port.outport.dataport. in the
// component's configuration).
#ifndef RTM_OUTPORTBASE_H
#define RTM_OUTPORTBASE_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include <rtm/DataPortStatus.h>
#include <rtm/PortBase.h>

namespace RTC {

class CdrSample;
class CdrSamplePool;
class OutPortConnector;
class PendingRequests;
class Publisher;
struct ConnectorRequest;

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
  // The stream to encode this write's sample into (emptied, little-endian),
  // or null when no connector wants a sample now. Writer's thread only.
  cdrMemoryStream* beginSample();
  // Offers this write's sample to every connector: the one encoded since
  // beginSample() when `encoded`, otherwise none. True when all took it; a
  // connector that wanted no sample counts as having taken it.
  bool deliver(bool encoded);
  // The number of samples encoded so far; read it from the writer's thread.
  unsigned long encodedSamples() const { return m_encoded; }

  virtual ReturnCode_t publishInterfaces(ConnectorProfile& connector_profile);
  virtual ReturnCode_t subscribeInterfaces(const ConnectorProfile& connector_profile);
  virtual void unsubscribeInterfaces(const ConnectorProfile& connector_profile);
  // Drops a push connector at once: nothing more is sent on a connection
  // whose peers are being told it ends. A pull provider stays until
  // unsubscribe, since the peer may still call it.
  virtual void stopInterfaces(const ConnectorProfile& connector_profile);

 private:
  // The publisher the connection's request names, sending to `peer`,
  // which takes messages of at most `peer_limit` bytes (0: not known).
  std::unique_ptr<Publisher> createPublisher(const std::string& id, OpenRTM::InPortCdr_ptr peer,
                                             std::size_t peer_limit,
                                             const ConnectorRequest& request,
                                             CORBA::ULong flush_ms);
  void addConnector(OutPortConnector* connector);
  // Removes and destroys the connector (with only_calling, only one that
  // calls its peer).
  void removeConnector(const std::string& id, bool only_calling);

  coil::Properties m_properties;
  mutable std::mutex m_connectorsMutex;
  std::vector<OutPortConnector*> m_connectors;
  DataPortStatusList m_statuses;
  std::atomic<int> m_connectorCount;
  // Connectors that want the next sample: those that take every sample,
  // and the publishers that are ready for one.
  std::atomic<int> m_demand;
  std::unique_ptr<CdrSamplePool> m_samples;
  std::unique_ptr<PendingRequests> m_pending;
  CdrSample* m_current;  // the writer's
  unsigned long m_encoded;
  // Per connector, whether this write started its send on another thread.
  std::vector<char> m_started;
  CORBA::ULong m_flushTimeoutMs;
};

}  // namespace RTC

#endif
