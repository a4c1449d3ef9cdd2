// Helpers for servants that the middleware deletes itself (components and
// execution contexts): a servant may only be deleted once the POA has
// dropped its reference, which happens after the last call running in it
// has returned.
#ifndef RTM_SRC_SERVANTUTIL_H
#define RTM_SRC_SERVANTUTIL_H

#include <omniORB4/CORBA.h>

namespace RTC {

// How long the middleware waits for the calls still running in a servant
// it is about to delete (a component, its ports, its contexts) before it
// gives up and leaves the servant alive.
const double kReleaseTimeoutS = 5.0;

// Takes the servant out of poa; false when it was not active there.
bool deactivateServant(PortableServer::POA_ptr poa, PortableServer::Servant servant);
// Waits until only the caller's reference to servant is left; false when
// that did not happen within timeout_s (a call is still running in it).
bool waitReleased(PortableServer::Servant servant, double timeout_s);

}  // namespace RTC

#endif
