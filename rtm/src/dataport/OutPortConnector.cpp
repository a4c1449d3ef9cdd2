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

OutPortPullConnector::OutPortPullConnector(const std::string& id)
    : OutPortConnector(id), m_provider(new OutPortCdrProvider()) {
  PortableServer::POA_ptr poa = portPoa();
  PortableServer::ObjectId_var oid = poa->activate_object(m_provider);
  CORBA::Object_var object = poa->id_to_reference(oid);
  m_ref = OpenRTM::OutPortCdr::_narrow(object);
  // The POA holds the provider from here on and deletes it once withdrawn.
  m_provider->_remove_ref();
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
