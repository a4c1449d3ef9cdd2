/*
 * Connects to one in-port during construction, then encodes each sample and puts it on the
 * receiver named in the connection's profile.
 */
#include "sender.h"

#include <iostream>

#include <peer/failure.h>

namespace rtctool {

namespace {

RTC::ConnectorProfile senderProfile(const peer::PortInfo& port, const std::string& name) {
  return peer::pushProfile(name, peer::portList({port.ref}), peer::PushOptions());
}

}  // namespace

void reportOnStderr(const std::string& message) { std::cerr << "rtc: " << message << std::endl; }

Sender::Sender(CORBA::ORB_ptr orb, const peer::PortInfo& port, const peer::SampleCodec& codec,
               const std::string& connectorName)
    : label_(port.label),
      codec_(codec),
      connection_(port.ref, port.label, senderProfile(port, connectorName), reportOnStderr) {
  // This must follow the connection, whose profile names the receiver. A throw here still destroys
  // connection_, which is already built.
  target_ = peer::remote(label_ + ": the receiver named by the in-port",
                         [&] { return peer::receiverOf(orb, connection_.profile()); });
  if (CORBA::is_nil(target_)) {
    throw peer::Failure(label_ + " named no usable receiver for the connection");
  }
}

OpenRTM::PortStatus Sender::send(const peer::Sample& sample) {
  // bytes_ is overwritten by each call, so calls on one Sender must not overlap.
  codec_.encode(sample, bytes_);
  return peer::remote(label_ + ": put", [&] { return target_->put(bytes_); });
}

}  // namespace rtctool
