/*
 * Builds the profile of a push connection and ties the life of the resulting connector to an
 * object. The constructor passes its copy of the profile to connect(), which updates it in place,
 * and close() later disconnects by the connector id found there. The open_ flag makes sure that at
 * most one disconnect is sent.
 */
#include "connection.h"

#include <iostream>

#include "component.h"
#include "failure.h"
#include "numbers.h"
#include "nv.h"

namespace rtctool {

RTC::ConnectorProfile pushProfile(const std::string& name, const RTC::PortServiceList& ports,
                                  const PushOptions& options) {
  RTC::ConnectorProfile profile;
  profile.name = name.c_str();
  profile.connector_id = "";
  profile.ports = ports;
  nvAppend(profile.properties, "dataport.interface_type", "corba_cdr");
  nvAppend(profile.properties, "dataport.dataflow_type", "push");
  nvAppend(profile.properties, "dataport.subscription_type", options.subscription);
  // A rate of zero or less leaves the property out altogether.
  if (options.pushRate > 0) {
    nvAppend(profile.properties, "dataport.publisher.push_rate", formatShortest(options.pushRate));
  }
  return profile;
}

Connection::Connection(RTC::PortService_ptr port, const std::string& label,
                       RTC::ConnectorProfile profile)
    : port_(RTC::PortService::_duplicate(port)), label_(label), profile_(profile) {
  RTC::ReturnCode_t rc = remote(label + ": connect", [&] { return port_->connect(profile_); });
  if (rc != RTC::RTC_OK) {
    throw Failure(label + " refused the connection: " + returnCodeName(rc));
  }
  // Set only after RTC_OK. When the constructor throws, the destructor does not run, so a refused
  // connection is never disconnected.
  open_ = true;
}

Connection::~Connection() { close(); }

bool Connection::close() {
  if (!open_) return true;
  // Cleared before the call, so a failed disconnect is not repeated by the destructor. A later
  // close() then returns true even if this one returned false.
  open_ = false;
  try {
    RTC::ReturnCode_t rc = port_->disconnect(profile_.connector_id);
    if (rc == RTC::RTC_OK) return true;
    std::cerr << "rtc: " << label_ << ": disconnect of connector " << profile_.connector_id.in()
              << " returned " << returnCodeName(rc) << std::endl;
  } catch (const CORBA::SystemException& e) {
    std::cerr << "rtc: " << label_ << ": disconnect of connector " << profile_.connector_id.in()
              << ": " << describe(e) << std::endl;
  }
  return false;
}

}  // namespace rtctool
