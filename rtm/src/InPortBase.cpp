/*
 * Receives serialized samples over push and pull connections and hands them to the component one
 * at a time. For a push connection, publishInterfaces() creates the receiver and writes its
 * reference into the profile; for a pull connection, subscribeInterfaces() creates the connector
 * from the peer's reference. Both put the connector and its buffer into m_sources, from which
 * takeSample() reads. The request parsed while publishing waits in m_pending until subscribing, so
 * publishing has to come first.
 */
#include <rtm/InPortBase.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <utility>

#include <rtm/CdrCodec.h>

#include "dataport/CdrRingBuffer.h"
#include "dataport/ConnectorProperties.h"
#include "dataport/ConnectorRequest.h"
#include "dataport/InPortConnector.h"
#include "dataport/InPortSources.h"
#include "dataport/PortOrb.h"

namespace RTC {

namespace {

// A connection's buffer: the port's settings with the connection's laid
// over them. Its reads never wait: the port's reads are the component's,
// under the port's own empty policy.
CdrRingBuffer::Settings connectionSettings(const CdrRingBuffer::Settings& port,
                                           const ConnectorRequest& request) {
  CdrRingBuffer::Settings settings = request.buffer.over(port);
  settings.emptyPolicy = CdrRingBuffer::EMPTY_DO_NOTHING;
  return settings;
}

}  // namespace

InPortBase::InPortBase(const char* name, const char* data_type)
    : PortBase(name),
      m_sources(new InPortSources(kDefaultMaxBufferBytes)),
      m_pending(new PendingRequests()),
      m_sampleLittle(true),
      m_hasSample(false) {
  addProperty("port.port_type", "DataInPort");
  addProperty("dataport.data_type", data_type);
  addProperty("dataport.subscription_type", "Any");
  addProperty("dataport.dataflow_type", "push,pull");
  addProperty("dataport.interface_type", "corba_cdr");
  m_sources->setGoneLimit(kDefaultConnectionLimit);
}

// Withdraws the port before the members that its connections use are destroyed.
InPortBase::~InPortBase() { withdraw(); }

void InPortBase::init(coil::Properties& prop) {
  m_properties << prop;
  CdrRingBuffer::Settings settings;
  // Without a "buffer" node the default settings of CdrRingBuffer stay in force.
  if (const coil::Properties* own = m_properties.findNode("buffer")) {
    settings = CdrRingBuffer::lenientSettings(*own);
  }
  // Replaced before the settings reach m_sources, so a configured block policy cannot make the
  // component's read wait.
  if (settings.emptyPolicy == CdrRingBuffer::EMPTY_BLOCK) {
    std::cerr << "InPort " << getName()
              << ": buffer.read.empty_policy block is not used: a read never waits; readback is"
              << std::endl;
    settings.emptyPolicy = CdrRingBuffer::EMPTY_READBACK;
  }
  m_sources->setSettings(settings);

  takeConnectionLimit(m_properties);
  const std::string bytes_text = m_properties.getProperty("max_buffer_bytes");
  if (!bytes_text.empty()) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long bytes = std::strtoull(bytes_text.c_str(), &end, 10);
    // strtoull stops at the first character it cannot use and accepts a minus sign, so both are
    // checked: "64k" leaves end at 'k' and "-1" is caught by its first character. errno shows an
    // overflow. A refused value keeps the limit already set.
    if (end == bytes_text.c_str() || *end != '\0' || errno != 0 || bytes == 0 ||
        bytes_text[0] == '-') {
      std::cerr << "InPort " << getName() << ": max_buffer_bytes " << bytes_text
                << " is not a whole number of bytes above 0; " << m_sources->byteLimit()
                << " is kept" << std::endl;
    } else {
      m_sources->setByteLimit(static_cast<std::size_t>(bytes));
    }
  }
  // A negative connection limit leaves the gone limit at the value given in the constructor.
  if (connectionLimit() >= 0) m_sources->setGoneLimit(static_cast<std::size_t>(connectionLimit()));
}

coil::Properties& InPortBase::properties() { return m_properties; }

void InPortBase::activateInterfaces() {}

void InPortBase::deactivateInterfaces() {}

std::size_t InPortBase::connectorCount() const { return m_sources->connectorCount(); }

std::string InPortBase::connectorLabel(const std::string& id) const {
  return std::string("InPort ") + getName() + ": connector " + id;
}

void InPortBase::pollPullConnectors() {
  std::vector<std::string> lost;
  m_sources->pull(lost);
  // The lost ids are collected first and handled after pull() has returned, so no connection is
  // dropped while the connectors are being gone through.
  for (const std::string& id : lost) {
    std::cerr << connectorLabel(id) << " lost its peer; the connection is dropped" << std::endl;
    dropConnectionLater(id);
  }
}

InPortBase::SampleState InPortBase::takeSample() {
  // Samples a peer delivered stay readable after their connection goes;
  // without a connection nothing is read back.
  const bool connected = m_sources->connectorCount() > 0;
  // Both counts matter: with no connection but two samples waiting, the next two calls can still
  // deliver them, and the call after that returns NO_SAMPLE.
  if (!connected && m_sources->waiting() == 0) return NO_SAMPLE;
  // Pull connectors are polled before the buffers are read, so a sample fetched now can be
  // returned by this same call.
  if (connected && m_sources->pulling()) pollPullConnectors();
  if (m_sources->readOldest(m_sample, m_sampleLittle)) {
    m_hasSample = true;
    return NEW_SAMPLE;
  }
  // m_hasSample keeps OLD_SAMPLE from being reported before a first sample was ever read. The
  // policy set in init() decides through readsBack() whether old data counts at all.
  if (connected && m_hasSample && m_sources->readsBack()) return OLD_SAMPLE;
  return NO_SAMPLE;
}

bool InPortBase::hasNewSample() const { return m_sources->waiting() > 0; }

ReturnCode_t InPortBase::connect(ConnectorProfile& connector_profile) {
  // Added before the base class starts connecting, so the profile carries a byte order by the time
  // the interfaces are published.
  addDefaultByteOrder(connector_profile);
  return PortBase::connect(connector_profile);
}

ReturnCode_t InPortBase::publishInterfaces(ConnectorProfile& connector_profile) {
  const std::string id(connector_profile.connector_id);
  ConnectorRequest request;
  std::string problem;
  const ReturnCode_t read = readConnectorRequest(connector_profile, "inport", request, problem);
  // The outcome is stored even when the request was refused, because subscribeInterfaces() takes
  // it from here and returns the same code.
  m_pending->put(id, read, request);
  if (read != RTC_OK) std::cerr << connectorLabel(id) << " refused: " << problem << std::endl;
  // A pull connection publishes nothing on this side; its connector needs the peer's reference and
  // is made in subscribeInterfaces().
  if (read != RTC_OK || request.flow == ConnectorRequest::PULL) return read;

  // Nothing is kept unless every step succeeds: the connector withdraws
  // its receiver when it is destroyed.
  std::unique_ptr<InPortPushConnector> connector;
  std::shared_ptr<CdrRingBuffer> buffer;
  try {
    buffer = m_sources->newBuffer(connectionSettings(m_sources->settings(), request));
    connector.reset(new InPortPushConnector(id, buffer, createSampleCheck(), connectorLabel(id)));
    connector->setLittleEndian(request.littleEndian);
    CORBA::String_var ior = portOrb()->object_to_string(connector->receiverRef());
    // The receiver is published twice, as an IOR string and as an object reference, so a peer can
    // use whichever entry it reads.
    appendStringEntry(connector_profile.properties, "dataport.corba_cdr.inport_ior", ior);
    appendObjectEntry(connector_profile.properties, "dataport.corba_cdr.inport_ref",
                      connector->receiverRef());
    publishMessageLimit(connector_profile.properties);
  } catch (const CORBA::Exception&) {
    return BAD_PARAMETER;
  } catch (const std::exception&) {
    return BAD_PARAMETER;
  }
  // The last step, reached only when the profile is complete. release() ends the unique_ptr's
  // hold, so the connector is no longer destroyed on return.
  m_sources->keep(connector.release(), std::move(buffer));
  return RTC_OK;
}

ReturnCode_t InPortBase::subscribeInterfaces(const ConnectorProfile& connector_profile) {
  const std::string id(connector_profile.connector_id);
  ConnectorRequest request;
  // take() gives back the result stored while publishing, so the profile is not parsed a second
  // time.
  const ReturnCode_t read = m_pending->take(id, request);
  if (read != RTC_OK) return read;
  // The push connector was already made while publishing. If it has gone from m_sources since
  // then, the connection cannot work and is reported as an error.
  if (request.flow == ConnectorRequest::PUSH) return m_sources->has(id) ? RTC_OK : RTC_ERROR;

  OpenRTM::OutPortCdr_var peer;
  try {
    CORBA::Object_var object =
        peerObject(connector_profile.properties, "dataport.corba_cdr.outport_ior",
                   "dataport.corba_cdr.outport_ref");
    // _narrow gives nil for an object of another type and may throw when it has to ask an
    // unreachable peer. Either way the connection ends in BAD_PARAMETER, since the reference came
    // from the profile.
    if (!CORBA::is_nil(object)) peer = OpenRTM::OutPortCdr::_narrow(object);
  } catch (const CORBA::Exception&) {
    return BAD_PARAMETER;
  }
  if (CORBA::is_nil(peer)) return BAD_PARAMETER;
  std::unique_ptr<InPortPullConnector> connector;
  std::shared_ptr<CdrRingBuffer> buffer;
  try {
    // From here on failures return RTC_ERROR instead: the peer's reference was usable, but this
    // side could not build the connector. Buffer and connector are released on that path, as
    // nothing has reached m_sources.
    buffer = m_sources->newBuffer(connectionSettings(m_sources->settings(), request));
    connector.reset(
        new InPortPullConnector(id, peer, buffer, createSampleCheck(), connectorLabel(id)));
    connector->setLittleEndian(request.littleEndian);
  } catch (const CORBA::Exception&) {
    return RTC_ERROR;
  } catch (const std::exception&) {
    return RTC_ERROR;
  }
  m_sources->keep(connector.release(), std::move(buffer));
  return RTC_OK;
}

void InPortBase::stopInterfaces(const ConnectorProfile& connector_profile) {
  m_sources->remove(std::string(connector_profile.connector_id), true);
}

void InPortBase::unsubscribeInterfaces(const ConnectorProfile& connector_profile) {
  m_sources->remove(std::string(connector_profile.connector_id), false);
}

}  // namespace RTC
