/*
 * Builds connector profiles for data ports, checks requests before they go out, and makes, finds
 * and ends connections. Push requests share one path: requestProblem and pairProblem return a text
 * that is empty when all is well, pushProfile turns the options into properties, and pushConnect
 * or connect hands the profile to a port. The port works on the profile it is given, so the
 * connector id is read from it after the call. receiverProfile and receiverOf are a pair, one
 * writing and one reading the same two receiver properties. Connection ties a connector to an
 * object's lifetime and disconnects it on destruction.
 */
#include <peer/connection.h>

#include <cmath>
#include <cstdlib>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/numbers.h>
#include <peer/nv.h>

namespace peer {

namespace {

// Holds what push and pull profiles have in common. The connector id starts empty, and pushConnect
// replaces it with the id from its options.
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

bool endsWith(const std::string& text, const std::string& end) {
  // The size test must come first, as the subtraction is unsigned and would wrap for a text
  // shorter than the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The problem of one buffer length or wait given as text; "" when fine.
std::string lengthProblem(const std::string& key, double length) {
  // Written as a negated >= so that NaN is refused too, since every ordered comparison with it is
  // false. 0.5 fails the first test and 2.5 the second, because its floor is 2.
  if (!(length >= 1) || length != std::floor(length)) {
    return key + " must be a whole number of samples from 1, not " + formatShortest(length);
  }
  if (length > kMaxBufferLength) {
    return key + " " + formatShortest(length) + " is above the ports' limit of " +
           std::to_string(kMaxBufferLength) + " samples";
  }
  return std::string();
}

// Keys are matched by their ending, so a prefix such as "dataport." makes no difference. A key
// with none of the three endings gets no check and counts as fine.
std::string propertyProblem(const std::string& key, const std::string& value) {
  const bool length = endsWith(key, "buffer.length");
  const bool wait = endsWith(key, "buffer.write.timeout") || endsWith(key, "buffer.read.timeout");
  if (!length && !wait) return std::string();
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  // strtod stops at the first character it cannot use, so "8x" leaves end at the x and is refused.
  // An empty text would leave end at the terminator with the number 0, hence its own test. "inf"
  // and "nan" do parse and are caught by isfinite.
  if (value.empty() || *end != '\0' || !std::isfinite(number)) {
    return key + " must be a number, not '" + value + "'";
  }
  if (length) return lengthProblem(key, number);
  // Waits are in seconds and may be fractional or 0, unlike lengths, which are whole and start at
  // 1.
  if (number < 0 || number > kMaxBufferWait) {
    return key + " " + value + " s is outside the ports' limit of 0 to " +
           formatShortest(kMaxBufferWait) + " s";
  }
  return std::string();
}

}  // namespace

// Checks the options without any remote call and returns the first problem found. pushProfile does
// not call this itself, so a caller who wants the checks runs them beforehand.
std::string requestProblem(const PushOptions& options) {
  const std::string& s = options.subscription;
  if (s != "flush" && s != "new" && s != "periodic") {
    return "subscription must be flush, new or periodic, not '" + s + "'";
  }
  const std::string& p = options.policy;
  // An empty policy is allowed, and pushProfile then leaves the property out.
  if (!p.empty() && p != "all" && p != "fifo" && p != "skip" && p != "new") {
    return "push policy must be all, fifo, skip or new, not '" + p + "'";
  }
  // The rate matters here only for a periodic subscription. Asking for a value above 0 refuses NaN
  // as well, and isfinite refuses infinity.
  if (s == "periodic" && !(options.pushRate > 0 && std::isfinite(options.pushRate))) {
    return "a periodic subscription needs a positive push rate (Hz)";
  }
  // Zero stands for no length given. Other values are checked, so a negative one is refused here,
  // whereas pushProfile would silently leave it out.
  if (options.bufferLength != 0) {
    std::string why = lengthProblem("buffer length", options.bufferLength);
    if (!why.empty()) return why;
  }
  for (const auto& kv : options.properties) {
    std::string why = propertyProblem(kv.first, kv.second);
    if (!why.empty()) return why;
  }
  return std::string();
}

std::string pairProblem(const PortInfo& from, const PortInfo& to) {
  // Types are compared only when both ports state one; a port without a type matches any other.
  if (!from.dataType.empty() && !to.dataType.empty() && from.dataType != to.dataType) {
    return "type mismatch: " + from.label + " carries " + from.dataType + ", " + to.label +
           " carries " + to.dataType;
  }
  // Only two in-ports or two out-ports are refused. Other equal port types pass, and so does a
  // pair in either order.
  if (!from.portType.empty() && from.portType == to.portType &&
      (from.portType == "DataInPort" || from.portType == "DataOutPort")) {
    return from.label + " and " + to.label + " are both " + from.portType +
           "s; a connection needs one of each";
  }
  return std::string();
}

std::string defaultConnectorName(const PortInfo& from, const PortInfo& to) {
  return shortPortName(from.name) + "_" + shortPortName(to.name);
}

PortInfo portInfo(RTC::PortService_ptr port, const std::string& label) {
  RTC::PortProfile_var p =
      remote(label + ": get_port_profile", [&] { return port->get_port_profile(); });
  PortInfo info;
  // The port is borrowed from the caller, so the info takes a reference of its own.
  info.ref = RTC::PortService::_duplicate(port);
  info.name = p->name.in();
  info.label = label;
  info.portType = nvString(p->properties, "port.port_type");
  info.dataType = dataTypeName(nvString(p->properties, "dataport.data_type"));
  return info;
}

RTC::PortServiceList portList(const std::vector<RTC::PortService_ptr>& ports) {
  RTC::PortServiceList list;
  list.length(static_cast<CORBA::ULong>(ports.size()));
  // A sequence releases its object references when it is destroyed, so each element needs its own
  // duplicate; the caller's references stay untouched.
  for (CORBA::ULong i = 0; i < list.length(); ++i) list[i] = RTC::PortService::_duplicate(ports[i]);
  return list;
}

RTC::ConnectorProfile pushProfile(const std::string& name, const RTC::PortServiceList& ports,
                                  const PushOptions& options) {
  RTC::ConnectorProfile profile = cdrProfile(name, ports, "push");
  nvAppend(profile.properties, "dataport.subscription_type", options.subscription);
  if (!options.policy.empty()) {
    nvAppend(profile.properties, "dataport.publisher.push_policy", options.policy);
  }
  // The rate is written whenever it is positive, also for subscriptions other than periodic.
  if (options.pushRate > 0) {
    nvAppend(profile.properties, "dataport.publisher.push_rate", formatShortest(options.pushRate));
  }
  if (options.bufferLength > 0) {
    nvAppend(profile.properties, "dataport.buffer.length", std::to_string(options.bufferLength));
  }
  // These run last, so a free property with the same key as one written above, such as
  // dataport.buffer.length, is applied on top of it.
  for (const auto& kv : options.properties) nvSet(profile.properties, kv.first.c_str(), kv.second);
  return profile;
}

RTC::ConnectorProfile pullProfile(const std::string& name, const RTC::PortServiceList& ports) {
  return cdrProfile(name, ports, "pull");
}

// Describes a connection whose receiving end is a bare receiver object instead of an in-port, so
// the port list holds the out-port alone. The receiver travels twice, as an IOR string and as an
// object reference, and receiverOf accepts either form.
RTC::ConnectorProfile receiverProfile(CORBA::ORB_ptr orb, const std::string& name,
                                      RTC::PortService_ptr outPort, OpenRTM::InPortCdr_ptr receiver,
                                      const PushOptions& options) {
  RTC::ConnectorProfile profile = pushProfile(name, portList({outPort}), options);
  CORBA::String_var ior = orb->object_to_string(receiver);
  nvAppend(profile.properties, "dataport.corba_cdr.inport_ior", std::string(ior.in()));
  nvAppend(profile.properties, "dataport.corba_cdr.inport_ref", receiver);
  return profile;
}

// Finds the receiver in a profile, trying the string form first and then the reference. The result
// is nil when neither gives a receiver; otherwise the caller owns it and must release it.
OpenRTM::InPortCdr_ptr receiverOf(CORBA::ORB_ptr orb, const RTC::ConnectorProfile& profile) {
  std::string ior = nvString(profile.properties, "dataport.corba_cdr.inport_ior");
  if (!ior.empty()) {
    try {
      CORBA::Object_var obj = orb->string_to_object(ior.c_str());
      OpenRTM::InPortCdr_var target = OpenRTM::InPortCdr::_narrow(obj);
      // _retn takes the reference out of the _var, which would otherwise release it on return. A
      // nil result of the narrow falls through to the reference below.
      if (!CORBA::is_nil(target)) return target._retn();
    } catch (const CORBA::SystemException&) {
      // Fall back to the reference below.
    }
  }
  CORBA::Object_var obj = nvObject(profile.properties, "dataport.corba_cdr.inport_ref");
  if (CORBA::is_nil(obj)) return OpenRTM::InPortCdr::_nil();
  return OpenRTM::InPortCdr::_narrow(obj);
}

// Connects two ports and returns the profile as the port left it. If code is given, it is set
// before each Failure thrown here: BAD_PARAMETER for a pair that does not fit, RTC_ERROR for a
// failed call, otherwise the port's own return code.
RTC::ConnectorProfile pushConnect(const PortInfo& from, const PortInfo& to,
                                  const PushOptions& options, RTC::ReturnCode_t* code) {
  const std::string what = "connecting " + from.label + " to " + to.label + " failed: ";
  const std::string why = pairProblem(from, to);
  if (!why.empty()) {
    if (code != nullptr) *code = RTC::BAD_PARAMETER;
    throw Failure(what + why);
  }
  const std::string name = options.name.empty() ? defaultConnectorName(from, to) : options.name;
  RTC::ConnectorProfile profile = pushProfile(name, portList({from.ref, to.ref}), options);
  profile.connector_id = options.id.c_str();
  RTC::ReturnCode_t rc;
  // Caught here and not through a wrapper, because the code has to be set before the Failure
  // leaves.
  try {
    // The request goes to the from port, with both ports listed in the profile.
    rc = from.ref->connect(profile);
  } catch (const CORBA::SystemException& e) {
    if (code != nullptr) *code = RTC::RTC_ERROR;
    throw Failure(what + "connect: " + describe(e));
  }
  if (code != nullptr) *code = rc;
  if (rc != RTC::RTC_OK) throw Failure(what + returnCodeName(rc));
  return profile;
}

std::string connect(RTC::ConnectorProfile& profile, const std::string& label) {
  // The first listed port receives the call, so an empty list must be refused before it is
  // indexed.
  if (profile.ports.length() == 0) throw Failure(label + ": the profile lists no port");
  RTC::PortService_ptr port = profile.ports[0];
  RTC::ReturnCode_t rc = remote(label + ": connect", [&] { return port->connect(profile); });
  if (rc != RTC::RTC_OK) {
    throw Failure(label + " refused the connection: " + returnCodeName(rc));
  }
  // Read after the call, because the port may fill in an id that was left empty.
  return profile.connector_id.in();
}

// Lists the connectors of the from port that also include the to port. The returned profiles are
// copies and outlive the list they come from.
std::vector<RTC::ConnectorProfile> connectorsBetween(RTC::PortService_ptr from,
                                                     RTC::PortService_ptr to,
                                                     const std::string& label) {
  RTC::ConnectorProfileList_var list =
      remote(label + ": get_connector_profiles", [&] { return from->get_connector_profiles(); });
  std::vector<RTC::ConnectorProfile> found;
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    for (CORBA::ULong p = 0; p < list[i].ports.length(); ++p) {
      // Port references are compared through the ORB, since two references to one object need not
      // be equal as pointers.
      if (remote(label + ": _is_equivalent",
                 [&] { return to->_is_equivalent(list[i].ports[p]); })) {
        found.push_back(list[i]);
        // Stops at the first match so that a connector is listed once even if the port appears in
        // it twice.
        break;
      }
    }
  }
  return found;
}

// Returns string literals, which the caller must not free. A value outside the known ones still
// gets a text.
const char* portStatusName(OpenRTM::PortStatus status) {
  switch (status) {
    case OpenRTM::PORT_OK:
      return "PORT_OK";
    case OpenRTM::PORT_ERROR:
      return "PORT_ERROR";
    case OpenRTM::BUFFER_FULL:
      return "BUFFER_FULL";
    case OpenRTM::BUFFER_EMPTY:
      return "BUFFER_EMPTY";
    case OpenRTM::BUFFER_TIMEOUT:
      return "BUFFER_TIMEOUT";
    case OpenRTM::UNKNOWN_ERROR:
      return "UNKNOWN_ERROR";
    default:
      return "an unknown status";
  }
}

Connection::Connection(RTC::PortService_ptr port, const std::string& label,
                       RTC::ConnectorProfile profile, Report report)
    : port_(RTC::PortService::_duplicate(port)),
      label_(label),
      profile_(profile),
      report_(std::move(report)) {
  // Connects with the member profile, so that the id the port writes into it is there for close. A
  // Failure from here leaves no object behind, and the destructor does not run.
  RTC::ReturnCode_t rc = remote(label + ": connect", [&] { return port_->connect(profile_); });
  if (rc != RTC::RTC_OK) {
    throw Failure(label + " refused the connection: " + returnCodeName(rc));
  }
  open_ = true;
}

// The result of close is dropped here, so the report callback is the one trace of a failed
// disconnect.
Connection::~Connection() { close(); }

bool Connection::close() {
  if (!open_) return true;
  // Cleared before the remote call, so a failed disconnect is tried and reported once and not
  // again by the destructor.
  open_ = false;
  std::string why;
  // A system exception becomes text because close also runs in the destructor, where an escaping
  // exception would end the program.
  try {
    RTC::ReturnCode_t rc = port_->disconnect(profile_.connector_id);
    if (rc == RTC::RTC_OK) return true;
    why = std::string(" returned ") + returnCodeName(rc);
  } catch (const CORBA::SystemException& e) {
    why = ": " + describe(e);
  }
  // The callback may be unset, in which case the failure shows only in the return value.
  if (report_) {
    report_(label_ + ": disconnect of connector " + profile_.connector_id.in() + why);
  }
  return false;
}

}  // namespace peer
