#include "OutPortConnector.h"

#include <utility>

#include "CdrSample.h"
#include "OutPortCdrProvider.h"
#include "PortOrb.h"
#include "Publisher.h"

namespace RTC {

OutPortPushConnector::OutPortPushConnector(const std::string& id,
                                           std::unique_ptr<Publisher> publisher)
    : OutPortConnector(id), m_publisher(std::move(publisher)) {}

OutPortPushConnector::~OutPortPushConnector() {}

DataPortStatus::Enum OutPortPushConnector::write(CdrSample* sample) {
  return m_publisher->write(sample);
}

bool OutPortPushConnector::takesEverySample() const { return m_publisher->takesEverySample(); }

bool OutPortPushConnector::sendsInWrite() const { return m_publisher->sendsInWrite(); }

bool OutPortPushConnector::start(CdrSample* sample) { return m_publisher->start(sample); }

DataPortStatus::Enum OutPortPushConnector::finish() { return m_publisher->finish(); }

OutPortPullConnector::OutPortPullConnector(const std::string& id)
    : OutPortConnector(id), m_provider(new OutPortCdrProvider()) {
  // This reference keeps the provider until the POA holds it, and drops it
  // on leaving: from then on the POA deletes the provider once it is withdrawn.
  PortableServer::ServantBase_var owner(m_provider);
  PortableServer::POA_ptr poa = portPoa();
  PortableServer::ObjectId_var oid = poa->activate_object(m_provider);
  try {
    CORBA::Object_var object = poa->id_to_reference(oid);
    m_ref = OpenRTM::OutPortCdr::_narrow(object);
  } catch (...) {
    poa->deactivate_object(oid);
    throw;
  }
}

OutPortPullConnector::~OutPortPullConnector() {
  try {
    PortableServer::POA_ptr poa = portPoa();
    PortableServer::ObjectId_var oid = poa->reference_to_id(m_ref);
    poa->deactivate_object(oid);
  } catch (const CORBA::Exception&) {
    // The POA is already gone, and the provider with it.
  }
}

DataPortStatus::Enum OutPortPullConnector::write(CdrSample* sample) {
  // Only a connection made after the port decided to encode nothing.
  if (sample != 0) m_provider->store(sample->bytes(), sample->size());
  return DataPortStatus::PORT_OK;
}

}  // namespace RTC
