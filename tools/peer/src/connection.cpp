#include <peer/connection.h>

#include <iostream>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/numbers.h>
#include <peer/nv.h>

namespace peer {

namespace {

RTC::ConnectorProfile cdrProfile(const std::string& name, const RTC::PortServiceList& ports,
                                 const char* dataflow) {
  RTC::ConnectorProfile profile;
  profile.name = name.c_str();
  profile.connector_id = "";
  profile.ports = ports;
  nvAppend(profile.properties, "dataport.interface_type", "corba_cdr");
  nvAppend(profile.properties, "dataport.dataflow_type", dataflow);
  return profile;
}

}  // namespace

RTC::PortServiceList portList(const std::vector<RTC::PortService_ptr>& ports) {
  RTC::PortServiceList list;
  list.length(static_cast<CORBA::ULong>(ports.size()));
  for (CORBA::ULong i = 0; i < list.length(); ++i) list[i] = RTC::PortService::_duplicate(ports[i]);
  return list;
}

RTC::ConnectorProfile pushProfile(const std::string& name, const RTC::PortServiceList& ports,
                                  const PushOptions& options) {
  RTC::ConnectorProfile profile = cdrProfile(name, ports, "push");
  nvAppend(profile.properties, "dataport.subscription_type", options.subscription);
  if (options.pushRate > 0) {
    nvAppend(profile.properties, "dataport.publisher.push_rate", formatShortest(options.pushRate));
  }
  if (options.bufferLength > 0) {
    nvAppend(profile.properties, "dataport.buffer.length", std::to_string(options.bufferLength));
  }
  return profile;
}

RTC::ConnectorProfile pullProfile(const std::string& name, const RTC::PortServiceList& ports) {
  return cdrProfile(name, ports, "pull");
}

std::string connect(RTC::ConnectorProfile& profile, const std::string& label) {
  if (profile.ports.length() == 0) throw Failure(label + ": the profile lists no port");
  RTC::PortService_ptr port = profile.ports[0];
  RTC::ReturnCode_t rc = remote(label + ": connect", [&] { return port->connect(profile); });
  if (rc != RTC::RTC_OK) {
    throw Failure(label + " refused the connection: " + returnCodeName(rc));
  }
  return profile.connector_id.in();
}

Connection::Connection(RTC::PortService_ptr port, const std::string& label,
                       RTC::ConnectorProfile profile)
    : port_(RTC::PortService::_duplicate(port)), label_(label), profile_(profile) {
  RTC::ReturnCode_t rc = remote(label + ": connect", [&] { return port_->connect(profile_); });
  if (rc != RTC::RTC_OK) {
    throw Failure(label + " refused the connection: " + returnCodeName(rc));
  }
  open_ = true;
}

Connection::~Connection() { close(); }

bool Connection::close() {
  if (!open_) return true;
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

}  // namespace peer
