#include "orb.h"

#include <iostream>

#include <orbkit/orb_options.h>

namespace rtctool {

Orb::Orb(const std::string& endpoint) {
  orbkit::Transport transport;
  transport.callTimeoutMs = kCallTimeoutMs;
  if (endpoint != kDefaultEndpoint) {
    // An endpoint of the user's own is the only one.
    transport.tcp.push_back(endpoint);
    transport.unixSocket = false;
  }
  std::string note;
  std::vector<std::string> words = orbkit::orbArguments(transport, {}, note);
  if (!note.empty()) std::cerr << "rtc: " << note << '\n';
  orb_ = orbkit::initOrb("rtc", words);
}

Orb::~Orb() {
  try {
    orb_->destroy();
  } catch (const CORBA::Exception&) {
    // The process ends right after; nothing is left to clean up.
  }
}

PortableServer::POA_ptr Orb::poa() {
  if (CORBA::is_nil(poa_)) {
    CORBA::Object_var obj = orb_->resolve_initial_references("RootPOA");
    poa_ = PortableServer::POA::_narrow(obj);
    PortableServer::POAManager_var manager = poa_->the_POAManager();
    manager->activate();
  }
  return poa_.in();
}

}  // namespace rtctool
