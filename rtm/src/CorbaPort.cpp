/*
 * Links CORBA service interfaces between ports by passing object references as strings through the
 * connector profile. Registered providers are activated if necessary and their reference is kept
 * as text, which publishInterfaces writes into the profile. subscribeInterfaces looks up the key
 * of each consumer in a profile and hands over the object found, so both sides must use equal type
 * and instance names. unsubscribeInterfaces releases the object when the connector that supplied
 * it goes.
 */
#include <rtm/CorbaPort.h>

#include <algorithm>

#include <rtm/NVUtil.h>

#include "dataport/ConnectorProperties.h"
#include "dataport/PortOrb.h"

namespace RTC {

namespace {

// Type Echo with instance e0 gives port.Echo.e0.
std::string interfaceKey(const char* type_name, const char* instance_name) {
  return std::string("port.") + type_name + "." + instance_name;
}

}  // namespace

CorbaPort::CorbaPort(const char* name) : PortBase(name) {
  addProperty("port.port_type", "CorbaPort");
}

CorbaPort::~CorbaPort() {
  withdraw();
  PortableServer::POA_ptr poa = portPoa();
  for (Provider& provider : m_providers) {
    // A servant that was already active when it was registered stays active.
    if (!provider.activated_here) continue;
    try {
      poa->deactivate_object(provider.oid);
    } catch (const CORBA::Exception&) {
      // Withdrawn already.
    }
  }
}

// Providers and consumers share m_instances, so an instance name is unique across both kinds.
bool CorbaPort::isRegistered(const char* instance_name) const {
  return std::find(m_instances.begin(), m_instances.end(), instance_name) != m_instances.end();
}

bool CorbaPort::registerServant(const char* instance_name, const char* type_name,
                                PortableServer::ServantBase& provider) {
  if (isRegistered(instance_name)) return false;
  PortableServer::POA_ptr poa = portPoa();
  Provider entry;
  entry.key = interfaceKey(type_name, instance_name);
  entry.activated_here = false;
  CORBA::Object_var object;
  try {
    // An active servant keeps its object id. ServantNotActive is the path for a fresh one, which
    // is activated here and marked for the destructor to deactivate.
    PortableServer::ObjectId_var oid = poa->servant_to_id(&provider);
    object = poa->id_to_reference(oid);
  } catch (const PortableServer::POA::ServantNotActive&) {
    entry.oid = poa->activate_object(&provider);
    entry.activated_here = true;
    object = poa->id_to_reference(entry.oid);
  }
  CORBA::String_var ior = portOrb()->object_to_string(object);
  entry.ior = std::string(ior);
  m_providers.push_back(entry);
  m_instances.push_back(instance_name);
  PortInterfaceProfile profile;
  profile.instance_name = CORBA::string_dup(instance_name);
  profile.type_name = CORBA::string_dup(type_name);
  profile.polarity = PROVIDED;
  appendInterface(profile);
  return true;
}

bool CorbaPort::registerConsumer(const char* instance_name, const char* type_name,
                                 CorbaConsumerBase& consumer) {
  if (isRegistered(instance_name)) return false;
  // Only the address is kept, so the consumer must stay alive as long as the port may use it. The
  // empty connector id means that no connector has supplied an object.
  m_consumers.push_back(Consumer{interfaceKey(type_name, instance_name), &consumer, ""});
  m_instances.push_back(instance_name);
  PortInterfaceProfile profile;
  profile.instance_name = CORBA::string_dup(instance_name);
  profile.type_name = CORBA::string_dup(type_name);
  profile.polarity = REQUIRED;
  appendInterface(profile);
  return true;
}

void CorbaPort::activateInterfaces() {}

void CorbaPort::deactivateInterfaces() {}

ReturnCode_t CorbaPort::publishInterfaces(ConnectorProfile& connector_profile) {
  for (const Provider& provider : m_providers) {
    appendStringEntry(connector_profile.properties, provider.key.c_str(), provider.ior.c_str());
  }
  return RTC_OK;
}

ReturnCode_t CorbaPort::subscribeInterfaces(const ConnectorProfile& connector_profile) {
  for (Consumer& consumer : m_consumers) {
    const std::string ior = NVUtil::toString(connector_profile.properties, consumer.key.c_str());
    // A profile need not offer each interface; a consumer without an entry is left as it was.
    if (ior.empty()) continue;
    try {
      CORBA::Object_var object = portOrb()->string_to_object(ior.c_str());
      // The id is recorded only when the consumer accepts the object, so that unsubscribing
      // releases just what this connector supplied.
      if (consumer.consumer->setObject(object)) {
        consumer.connector_id = std::string(connector_profile.connector_id);
      }
    } catch (const CORBA::Exception&) {
      return BAD_PARAMETER;
    }
  }
  return RTC_OK;
}

void CorbaPort::unsubscribeInterfaces(const ConnectorProfile& connector_profile) {
  const std::string id(connector_profile.connector_id);
  for (Consumer& consumer : m_consumers) {
    // If a later connector supplied a new object, its id has replaced the old one, and ending the
    // earlier connector does not take that object away.
    if (consumer.connector_id != id) continue;
    consumer.consumer->releaseObject();
    consumer.connector_id.clear();
  }
}

}  // namespace RTC
