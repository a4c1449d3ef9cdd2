// InPortBase is the type-independent part of a data in-port. Every
// connection gets its own connector: for push data flow an InPortCdr
// receiver that the peer's out-port calls put() on, for pull data flow a
// consumer of the peer's OutPortCdr that read() calls get() on. All
// connectors of the port share one ring buffer of encoded samples (length
// 8, overwrite when full, read back the last sample when empty, unless the
// buffer.* properties say otherwise). A receiver checks every sample
// against the port's data type before it enters the buffer, so a refused
// sample never reaches the component. The buffer lock is held only to swap
// sample storage, never while bytes are copied or decoded. Samples that
// arrived stay readable after their connection goes. A connection that
// asks for more than 1024 samples of buffer, or a buffer wait of more than
// 10 s, is refused with BAD_PARAMETER, and a refused connection leaves no
// connector and no receiver behind.
#ifndef RTM_INPORTBASE_H
#define RTM_INPORTBASE_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rtm/PortBase.h>

namespace RTC {

class CdrRingBuffer;
class CdrSampleCheck;
class InPortConnector;

class InPortBase : public PortBase {
 public:
  InPortBase(const char* name, const char* data_type);
  virtual ~InPortBase();

  // Takes the port's properties (buffer.* settings) from its component.
  virtual void init(coil::Properties& prop);
  virtual bool read() = 0;
  coil::Properties& properties();

  virtual void activateInterfaces();
  virtual void deactivateInterfaces();

  // Number of connections.
  std::size_t connectorCount() const;

  // Adds the default byte-order entry, then runs the common protocol.
  virtual ReturnCode_t connect(ConnectorProfile& connector_profile);

 protected:
  enum SampleState { NO_SAMPLE, NEW_SAMPLE, OLD_SAMPLE };
  // Makes the next waiting sample current (oldest first), or, when nothing
  // waits, keeps the last one as the empty policy allows.
  SampleState takeSample();
  const unsigned char* sampleBytes() const { return m_sample.data(); }
  std::size_t sampleSize() const { return m_sample.size(); }
  bool sampleLittleEndian() const { return m_sampleLittle; }
  // True when a sample waits to be read, also one whose connection has
  // gone. Takes no lock, so a cycle may poll it.
  bool hasNewSample() const;
  // A new checker for the port's data type, one per connector.
  virtual CdrSampleCheck* createSampleCheck() const = 0;

  virtual ReturnCode_t publishInterfaces(ConnectorProfile& connector_profile);
  virtual ReturnCode_t subscribeInterfaces(const ConnectorProfile& connector_profile);
  virtual void unsubscribeInterfaces(const ConnectorProfile& connector_profile);
  // Drops a pull connector at once, so read() stops calling a peer that is
  // being told the connection ends; a push receiver stays until unsubscribe.
  virtual void stopInterfaces(const ConnectorProfile& connector_profile);

 private:
  coil::Properties bufferProperties(const coil::Properties& connector_prop) const;
  // False when a connection asks for buffer settings beyond the buffer's
  // bounds (at most 1024 samples, waits of at most 10 s).
  static bool bufferRequestAllowed(const coil::Properties& connector_prop);
  InPortConnector* findConnector(const std::string& id) const;
  // Adds the connector, replacing one with the same id.
  void keepConnector(InPortConnector* connector);
  // Removes and destroys the connector (with only_pulling, only a pull one).
  void removeConnector(const std::string& id, bool only_pulling);
  void pollPullConnectors();
  // Refreshes the connector counts; called with the connector lock held.
  void countConnectors();

  coil::Properties m_properties;
  std::shared_ptr<CdrRingBuffer> m_buffer;
  mutable std::mutex m_connectorsMutex;
  std::vector<InPortConnector*> m_connectors;
  std::atomic<int> m_connectorCount;
  std::atomic<int> m_pullCount;
  std::vector<unsigned char> m_sample;
  bool m_sampleLittle;
  bool m_hasSample;
};

}  // namespace RTC

#endif
