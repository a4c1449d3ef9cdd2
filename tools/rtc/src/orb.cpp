#include "orb.h"

#include <vector>

namespace rtctool {

Orb::Orb(const std::string& endpoint) {
  std::vector<std::string> words = {"rtc",      "-ORBendPoint",
                                    endpoint,   "-ORBgiopMaxMsgSize",
                                    "16777216", "-ORBclientConnectTimeOutPeriod",
                                    "2000",     "-ORBclientCallTimeOutPeriod",
                                    "5000"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  int argc = static_cast<int>(argv.size());
  orb_ = CORBA::ORB_init(argc, argv.data());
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
