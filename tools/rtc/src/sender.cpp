#include "sender.h"

#include <iostream>

#include <peer/failure.h>
#include <peer/nv.h>

namespace rtctool {

namespace {

RTC::ConnectorProfile senderProfile(const peer::PortInfo& port, const std::string& name) {
  return peer::pushProfile(name, peer::portList({port.ref}), peer::PushOptions());
}

// The receiver named in the profile: the stringified IOR first, the object
// reference when the IOR is missing or unusable.
OpenRTM::InPortCdr_ptr receiverOf(CORBA::ORB_ptr orb, const RTC::ConnectorProfile& profile) {
  std::string ior = peer::nvString(profile.properties, "dataport.corba_cdr.inport_ior");
  if (!ior.empty()) {
    try {
      CORBA::Object_var obj = orb->string_to_object(ior.c_str());
      OpenRTM::InPortCdr_var target = OpenRTM::InPortCdr::_narrow(obj);
      if (!CORBA::is_nil(target)) return target._retn();
    } catch (const CORBA::SystemException&) {
      // Fall back to the reference below.
    }
  }
  CORBA::Object_var obj = peer::nvObject(profile.properties, "dataport.corba_cdr.inport_ref");
  if (CORBA::is_nil(obj)) return OpenRTM::InPortCdr::_nil();
  return OpenRTM::InPortCdr::_narrow(obj);
}

}  // namespace

void reportOnStderr(const std::string& message) { std::cerr << "rtc: " << message << std::endl; }

Sender::Sender(CORBA::ORB_ptr orb, const peer::PortInfo& port, const peer::SampleCodec& codec,
               const std::string& connectorName)
    : label_(port.label),
      codec_(codec),
      connection_(port.ref, port.label, senderProfile(port, connectorName), reportOnStderr) {
  target_ = peer::remote(label_ + ": the receiver named by the in-port",
                         [&] { return receiverOf(orb, connection_.profile()); });
  if (CORBA::is_nil(target_)) {
    throw peer::Failure(label_ +
                        " named no usable receiver (dataport.corba_cdr.inport_ior/inport_ref)");
  }
}

OpenRTM::PortStatus Sender::send(const peer::Sample& sample) {
  codec_.encode(sample, bytes_);
  return peer::remote(label_ + ": put", [&] { return target_->put(bytes_); });
}

}  // namespace rtctool
