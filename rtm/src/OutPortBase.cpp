#include <rtm/OutPortBase.h>

#include <iostream>
#include <memory>
#include <utility>

#include <coil/stringutil.h>

#include "dataport/CdrSample.h"
#include "dataport/ConnectorProperties.h"
#include "dataport/InPortCdrConsumer.h"
#include "dataport/OutPortConnector.h"
#include "dataport/PortOrb.h"
#include "dataport/Publisher.h"

namespace RTC {

OutPortBase::OutPortBase(const char* name, const char* data_type)
    : PortBase(name),
      m_connectorCount(0),
      m_demand(0),
      m_samples(new CdrSamplePool()),
      m_current(0),
      m_encoded(0) {
  addProperty("port.port_type", "DataOutPort");
  addProperty("dataport.data_type", data_type);
  addProperty("dataport.subscription_type", "flush,new,periodic");
  addProperty("dataport.dataflow_type", "push,pull");
  addProperty("dataport.interface_type", "corba_cdr");
}

OutPortBase::~OutPortBase() {
  stopCleanup();
  std::vector<OutPortConnector*> connectors;
  {
    std::lock_guard<std::mutex> guard(m_connectorsMutex);
    connectors.swap(m_connectors);
    m_connectorCount = 0;
  }
  for (OutPortConnector* connector : connectors) delete connector;
  if (m_current != 0) m_current->release();
}

void OutPortBase::init(coil::Properties& prop) { m_properties << prop; }

coil::Properties& OutPortBase::properties() { return m_properties; }

void OutPortBase::activateInterfaces() {}

void OutPortBase::deactivateInterfaces() {}

DataPortStatus::Enum OutPortBase::getStatus(int index) {
  std::lock_guard<std::mutex> guard(m_connectorsMutex);
  if (index < 0 || static_cast<std::size_t>(index) >= m_statuses.size()) {
    return DataPortStatus::UNKNOWN_ERROR;
  }
  return m_statuses[static_cast<std::size_t>(index)];
}

DataPortStatusList OutPortBase::getStatusList() {
  std::lock_guard<std::mutex> guard(m_connectorsMutex);
  return m_statuses;
}

std::size_t OutPortBase::connectorCount() const {
  std::lock_guard<std::mutex> guard(m_connectorsMutex);
  return m_connectors.size();
}

void OutPortBase::connectorLost(const std::string& connector_id, const char* reason) {
  std::cerr << "OutPort " << getName() << ": connector " << connector_id << " lost its peer ("
            << reason << "); the connection is dropped" << std::endl;
  dropConnectionLater(connector_id);
}

cdrMemoryStream* OutPortBase::beginSample() {
  if (m_demand.load(std::memory_order_acquire) <= 0) return 0;
  // A sample that a publisher still sends from stays with it; the writer
  // takes another one.
  if (m_current == 0 || m_current->shared()) {
    if (m_current != 0) m_current->release();
    m_current = m_samples->take();
  }
  return &m_current->beginEncoding();
}

bool OutPortBase::deliver(bool encoded) {
  CdrSample* sample = 0;
  if (encoded) {
    m_current->finishEncoding();
    sample = m_current;
    ++m_encoded;
  }
  std::lock_guard<std::mutex> guard(m_connectorsMutex);
  m_statuses.resize(m_connectors.size());
  bool delivered = !m_connectors.empty();
  for (std::size_t i = 0; i < m_connectors.size(); ++i) {
    m_statuses[i] = m_connectors[i]->write(sample);
    if (m_statuses[i] != DataPortStatus::PORT_OK) delivered = false;
  }
  return delivered;
}

ReturnCode_t OutPortBase::connect(ConnectorProfile& connector_profile) {
  addDefaultByteOrder(connector_profile);
  return PortBase::connect(connector_profile);
}

coil::Properties OutPortBase::bufferProperties(const coil::Properties& connector_prop) const {
  coil::Properties result;
  if (const coil::Properties* own = m_properties.findNode("buffer")) result << *own;
  if (const coil::Properties* given = connector_prop.findNode("buffer")) result << *given;
  return result;
}

void OutPortBase::addConnector(OutPortConnector* connector) {
  OutPortConnector* replaced = 0;
  {
    std::lock_guard<std::mutex> guard(m_connectorsMutex);
    for (OutPortConnector*& slot : m_connectors) {
      if (slot->id() == connector->id()) {
        replaced = slot;
        slot = connector;
      }
    }
    if (replaced == 0) m_connectors.push_back(connector);
    m_connectorCount = static_cast<int>(m_connectors.size());
    if (connector->takesEverySample()) m_demand.fetch_add(1);
    if (replaced != 0 && replaced->takesEverySample()) m_demand.fetch_sub(1);
  }
  delete replaced;
}

ReturnCode_t OutPortBase::publishInterfaces(ConnectorProfile& connector_profile) {
  if (connectionLimitReached()) return RTC_ERROR;
  const coil::Properties prop = connectorProperties(connector_profile, "outport");
  const std::string flow = normalizedSetting(prop, "dataflow_type");
  if (flow == "push") return RTC_OK;
  if (flow != "pull") return BAD_PARAMETER;
  if (prop.getProperty("interface_type") != "corba_cdr") return BAD_PARAMETER;
  OutPortPullConnector* connector = 0;
  try {
    connector = new OutPortPullConnector(std::string(connector_profile.connector_id));
  } catch (const CORBA::Exception&) {
    return BAD_PARAMETER;
  }
  CORBA::String_var ior = portOrb()->object_to_string(connector->providerRef());
  appendStringEntry(connector_profile.properties, "dataport.corba_cdr.outport_ior", ior);
  appendObjectEntry(connector_profile.properties, "dataport.corba_cdr.outport_ref",
                    connector->providerRef());
  addConnector(connector);
  return RTC_OK;
}

ReturnCode_t OutPortBase::subscribeInterfaces(const ConnectorProfile& connector_profile) {
  const coil::Properties prop = connectorProperties(connector_profile, "outport");
  bool little = true;
  if (!cdrByteOrder(prop, little)) return UNSUPPORTED;
  const std::string flow = normalizedSetting(prop, "dataflow_type");
  if (flow == "pull") return RTC_OK;
  if (flow != "push") return BAD_PARAMETER;
  if (normalizedSetting(prop, "interface_type") != "corba_cdr") return BAD_PARAMETER;

  OpenRTM::InPortCdr_var peer;
  try {
    CORBA::Object_var object =
        peerObject(connector_profile.properties, "dataport.corba_cdr.inport_ior",
                   "dataport.corba_cdr.inport_ref");
    if (!CORBA::is_nil(object)) peer = OpenRTM::InPortCdr::_narrow(object);
  } catch (const CORBA::Exception&) {
    return BAD_PARAMETER;
  }
  if (CORBA::is_nil(peer)) return BAD_PARAMETER;

  const std::string id(connector_profile.connector_id);
  LostHandler on_lost = [this, id](const char* reason) { connectorLost(id, reason); };
  std::string subscription = normalizedSetting(prop, "subscription_type");
  std::unique_ptr<Publisher> publisher;
  if (subscription.empty() || subscription == "flush") {
    publisher.reset(new PublisherFlush(
        std::unique_ptr<InPortCdrConsumer>(new InPortCdrConsumer(peer, kFlushCallTimeoutMs)),
        on_lost));
  } else if (subscription == "new" || subscription == "periodic") {
    double rate = 0.0;
    if (subscription == "periodic") {
      std::string rate_text = prop.getProperty("publisher.push_rate");
      if (rate_text.empty()) rate_text = prop.getProperty("push_rate");
      if (!coil::stringTo(rate, rate_text.c_str()) || !(rate > 0.0)) return RTC_ERROR;
    }
    const std::string policy_text = normalizedSetting(prop, "publisher.push_policy");
    const bool newest = policy_text.empty() || policy_text == "new";
    PublisherThread::PushPolicy policy = PublisherThread::PUSH_ALL;
    if (!newest && !PublisherThread::parsePolicy(policy_text, policy)) return RTC_ERROR;
    int skip_count = 0;
    const std::string skip_text = prop.getProperty("publisher.skip_count");
    if (!skip_text.empty() && !coil::stringTo(skip_count, skip_text.c_str())) return RTC_ERROR;
    std::unique_ptr<InPortCdrConsumer> consumer(new InPortCdrConsumer(peer, kThreadCallTimeoutMs));
    if (newest) {
      publisher.reset(new PublisherNewest(std::move(consumer), on_lost, rate, m_demand));
    } else {
      publisher.reset(new PublisherThread(std::move(consumer), on_lost, rate, policy, skip_count,
                                          bufferProperties(prop)));
    }
  } else {
    return RTC_ERROR;
  }
  addConnector(new OutPortPushConnector(id, std::move(publisher)));
  return RTC_OK;
}

void OutPortBase::stopInterfaces(const ConnectorProfile& connector_profile) {
  removeConnector(std::string(connector_profile.connector_id), true);
}

void OutPortBase::unsubscribeInterfaces(const ConnectorProfile& connector_profile) {
  removeConnector(std::string(connector_profile.connector_id), false);
}

void OutPortBase::removeConnector(const std::string& id, bool only_calling) {
  OutPortConnector* removed = 0;
  {
    std::lock_guard<std::mutex> guard(m_connectorsMutex);
    for (auto it = m_connectors.begin(); it != m_connectors.end(); ++it) {
      if ((*it)->id() != id) continue;
      if (only_calling && !(*it)->callsPeer()) break;
      removed = *it;
      if (removed->takesEverySample()) m_demand.fetch_sub(1);
      const std::size_t index = static_cast<std::size_t>(it - m_connectors.begin());
      if (index < m_statuses.size()) m_statuses.erase(m_statuses.begin() + index);
      m_connectors.erase(it);
      break;
    }
    m_connectorCount = static_cast<int>(m_connectors.size());
  }
  delete removed;
}

}  // namespace RTC
