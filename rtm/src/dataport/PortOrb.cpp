/*
 * Fetches both references afresh from the manager singleton on each call.
 */
#include "PortOrb.h"

#include <rtm/Manager.h>

namespace RTC {

CORBA::ORB_ptr portOrb() { return Manager::instance().getORB(); }

PortableServer::POA_ptr portPoa() { return Manager::instance().getPOA(); }

}  // namespace RTC
