#include <rtm/InPortBase.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <utility>

#include <rtm/CdrCodec.h>

#include "dataport/CdrRingBuffer.h"
#include "dataport/ConnectorProperties.h"
#include "dataport/InPortConnector.h"
#include "dataport/PortOrb.h"

namespace RTC {

InPortBase::InPortBase(const char* name, const char* data_type)
    : PortBase(name),
      m_buffer(std::make_shared<CdrRingBuffer>()),
      m_connectorCount(0),
      m_pullCount(0),
      m_sampleLittle(true),
      m_hasSample(false) {
  addProperty("port.port_type", "DataInPort");
  addProperty("dataport.data_type", data_type);
  addProperty("dataport.subscription_type", "Any");
  addProperty("dataport.dataflow_type", "push,pull");
  addProperty("dataport.interface_type", "corba_cdr");
}

InPortBase::~InPortBase() {
  withdraw();
  std::vector<InPortConnector*> connectors;
  {
    std::lock_guard<std::mutex> guard(m_connectorsMutex);
    connectors.swap(m_connectors);
    countConnectors();
  }
  for (InPortConnector* connector : connectors) delete connector;
}

void InPortBase::init(coil::Properties& prop) {
  m_properties << prop;
  m_buffer->init(bufferProperties(coil::Properties()));
}

coil::Properties& InPortBase::properties() { return m_properties; }

void InPortBase::activateInterfaces() {}

void InPortBase::deactivateInterfaces() {}

std::size_t InPortBase::connectorCount() const {
  std::lock_guard<std::mutex> guard(m_connectorsMutex);
  return m_connectors.size();
}

coil::Properties InPortBase::bufferProperties(const coil::Properties& connector_prop) const {
  coil::Properties result;
  if (const coil::Properties* own = m_properties.findNode("buffer")) result << *own;
  if (const coil::Properties* given = connector_prop.findNode("buffer")) result << *given;
  return result;
}

InPortConnector* InPortBase::findConnector(const std::string& id) const {
  for (InPortConnector* connector : m_connectors) {
    if (connector->id() == id) return connector;
  }
  return 0;
}

void InPortBase::keepConnector(InPortConnector* connector) {
  InPortConnector* replaced = 0;
  {
    std::lock_guard<std::mutex> guard(m_connectorsMutex);
    InPortConnector* existing = findConnector(connector->id());
    if (existing == 0) {
      m_connectors.push_back(connector);
    } else {
      replaced = existing;
      std::replace(m_connectors.begin(), m_connectors.end(), existing, connector);
    }
    countConnectors();
  }
  delete replaced;
}

void InPortBase::pollPullConnectors() {
  std::vector<std::string> lost;
  {
    std::lock_guard<std::mutex> guard(m_connectorsMutex);
    for (InPortConnector* connector : m_connectors) {
      if (connector->pulls() && connector->pull() == DataPortStatus::CONNECTION_LOST) {
        lost.push_back(connector->id());
      }
    }
  }
  for (const std::string& id : lost) {
    std::cerr << "InPort " << getName() << ": connector " << id
              << " lost its peer; the connection is dropped" << std::endl;
    dropConnectionLater(id);
  }
}

InPortBase::SampleState InPortBase::takeSample() {
  // Samples a peer delivered stay readable after their connection goes;
  // without a connection nothing is waited for and nothing read back.
  const bool connected = m_connectorCount.load() > 0;
  if (!connected && m_buffer->readable() == 0) return NO_SAMPLE;
  if (connected && m_pullCount.load() > 0) pollPullConnectors();
  if (m_buffer->read(m_sample, m_sampleLittle) == BufferStatus::BUFFER_OK) {
    m_hasSample = true;
    return NEW_SAMPLE;
  }
  if (connected && m_hasSample && m_buffer->emptyPolicy() == CdrRingBuffer::EMPTY_READBACK) {
    return OLD_SAMPLE;
  }
  return NO_SAMPLE;
}

bool InPortBase::hasNewSample() const { return m_buffer->readable() > 0; }

bool InPortBase::bufferRequestAllowed(const coil::Properties& connector_prop) {
  const coil::Properties* given = connector_prop.findNode("buffer");
  return given == 0 || CdrRingBuffer::withinBounds(*given);
}

void InPortBase::countConnectors() {
  int pulling = 0;
  for (InPortConnector* connector : m_connectors) {
    if (connector->pulls()) ++pulling;
  }
  m_pullCount = pulling;
  m_connectorCount = static_cast<int>(m_connectors.size());
}

ReturnCode_t InPortBase::connect(ConnectorProfile& connector_profile) {
  addDefaultByteOrder(connector_profile);
  return PortBase::connect(connector_profile);
}

ReturnCode_t InPortBase::publishInterfaces(ConnectorProfile& connector_profile) {
  if (connectionLimitReached()) return RTC_ERROR;
  const coil::Properties prop = connectorProperties(connector_profile, "inport");
  const std::string flow = normalizedSetting(prop, "dataflow_type");
  if (flow == "pull") return RTC_OK;
  if (flow != "push") return BAD_PARAMETER;
  if (prop.getProperty("interface_type") != "corba_cdr") return BAD_PARAMETER;
  if (!bufferRequestAllowed(prop)) return BAD_PARAMETER;

  // Nothing is kept unless every step succeeds: the connector withdraws
  // its receiver when it is destroyed.
  const std::string id(connector_profile.connector_id);
  std::unique_ptr<InPortPushConnector> connector;
  try {
    connector.reset(new InPortPushConnector(id, m_buffer, createSampleCheck()));
    CORBA::String_var ior = portOrb()->object_to_string(connector->receiverRef());
    appendStringEntry(connector_profile.properties, "dataport.corba_cdr.inport_ior", ior);
    appendObjectEntry(connector_profile.properties, "dataport.corba_cdr.inport_ref",
                      connector->receiverRef());
    m_buffer->init(bufferProperties(prop));
  } catch (const CORBA::Exception&) {
    return BAD_PARAMETER;
  } catch (const std::exception&) {
    return BAD_PARAMETER;
  }
  keepConnector(connector.release());
  return RTC_OK;
}

ReturnCode_t InPortBase::subscribeInterfaces(const ConnectorProfile& connector_profile) {
  const coil::Properties prop = connectorProperties(connector_profile, "inport");
  bool little = true;
  if (!cdrByteOrder(prop, little)) return UNSUPPORTED;
  const std::string id(connector_profile.connector_id);
  const std::string flow = normalizedSetting(prop, "dataflow_type");
  if (flow == "push") {
    std::lock_guard<std::mutex> guard(m_connectorsMutex);
    InPortConnector* connector = findConnector(id);
    if (connector == 0) return RTC_ERROR;
    connector->setLittleEndian(little);
    return RTC_OK;
  }
  if (flow != "pull") return BAD_PARAMETER;
  if (normalizedSetting(prop, "interface_type") != "corba_cdr") return BAD_PARAMETER;
  OpenRTM::OutPortCdr_var peer;
  try {
    CORBA::Object_var object =
        peerObject(connector_profile.properties, "dataport.corba_cdr.outport_ior",
                   "dataport.corba_cdr.outport_ref");
    if (!CORBA::is_nil(object)) peer = OpenRTM::OutPortCdr::_narrow(object);
  } catch (const CORBA::Exception&) {
    return BAD_PARAMETER;
  }
  if (CORBA::is_nil(peer)) return BAD_PARAMETER;
  if (!bufferRequestAllowed(prop)) return BAD_PARAMETER;
  std::unique_ptr<InPortPullConnector> connector;
  try {
    connector.reset(new InPortPullConnector(id, peer, m_buffer, createSampleCheck()));
    connector->setLittleEndian(little);
    m_buffer->init(bufferProperties(prop));
  } catch (const CORBA::Exception&) {
    return RTC_ERROR;
  } catch (const std::exception&) {
    return RTC_ERROR;
  }
  keepConnector(connector.release());
  return RTC_OK;
}

void InPortBase::stopInterfaces(const ConnectorProfile& connector_profile) {
  removeConnector(std::string(connector_profile.connector_id), true);
}

void InPortBase::unsubscribeInterfaces(const ConnectorProfile& connector_profile) {
  removeConnector(std::string(connector_profile.connector_id), false);
}

void InPortBase::removeConnector(const std::string& id, bool only_pulling) {
  InPortConnector* removed = 0;
  {
    std::lock_guard<std::mutex> guard(m_connectorsMutex);
    for (auto it = m_connectors.begin(); it != m_connectors.end(); ++it) {
      if ((*it)->id() != id) continue;
      if (only_pulling && !(*it)->pulls()) break;
      removed = *it;
      m_connectors.erase(it);
      break;
    }
    countConnectors();
  }
  delete removed;
}

}  // namespace RTC
