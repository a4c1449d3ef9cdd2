// InPortBase is the type-independent part of a data in-port. Every
// connection gets its own connector and its own ring buffer of encoded
// samples, set up from the port's buffer.* settings with the connection's
// own laid over them (length 8, overwrite when full by default): for push
// data flow an InPortCdr receiver that the peer's out-port calls put() on,
// for pull data flow a consumer of the peer's OutPortCdr that read() calls
// get() on. So no connect empties samples that wait or changes the
// settings of another connection. read() takes the oldest waiting sample
// of all the buffers (by arrival), and never waits: when nothing waits it
// reads the last sample back, or with the port's own read.empty_policy
// do_nothing it reports nothing new; a connection's read.* settings are
// checked and have no effect, since the reads are the component's.
//
// A receiver checks every sample against the port's data type before it
// enters its buffer, so a refused sample never reaches the component. The
// buffers of the port together hold at most max_buffer_bytes (default
// 256 MiB): a buffer reserves its length times its largest sample, and a
// sample that does not fit is refused (PORT_ERROR) with one line on
// standard error for the connection. Samples that arrived stay readable
// after their connection goes, for up to connection_limit connections that
// are gone. A connection that asks for buffer settings that are not values
// the buffer takes is refused with BAD_PARAMETER, and a refused connection
// leaves no connector and no receiver behind; the port says on standard
// error which setting it refused.
//
// The connectors and buffers live in an InPortSources, which says who
// holds which lock.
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

class CdrSampleCheck;
class InPortSources;
class PendingRequests;

class InPortBase : public PortBase {
 public:
  InPortBase(const char* name, const char* data_type);
  virtual ~InPortBase();

  // Takes the port's properties from its component: buffer.* settings,
  // connection_limit, max_buffer_bytes.
  virtual void init(coil::Properties& prop);
  static const std::size_t kDefaultMaxBufferBytes = 256u << 20;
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
  std::string connectorLabel(const std::string& id) const;
  void pollPullConnectors();

  coil::Properties m_properties;
  std::unique_ptr<InPortSources> m_sources;
  std::unique_ptr<PendingRequests> m_pending;
  std::vector<unsigned char> m_sample;
  bool m_sampleLittle;
  bool m_hasSample;
};

}  // namespace RTC

#endif
