// The words for a CORBA exception in a message of ours, the same in every
// program: a system exception says what happened to the call and the ORB's
// minor code ("no answer (TRANSIENT_ConnectFailed)", "timed out
// (TIMEOUT_CallTimedOutOnClient)", "no such object (OBJECT_NOT_EXIST_NoMatch)",
// "CORBA error BAD_PARAM_..."); a user exception gives its repository id.
// Valid C++14.
#ifndef ORBKIT_DESCRIBE_H
#define ORBKIT_DESCRIBE_H

#include <string>

#include <omniORB4/CORBA.h>

namespace orbkit {

std::string describe(const CORBA::Exception& e);

// True for the system exceptions after which a peer is taken for gone: no
// connection, a broken one, no such object, or no answer in time.
bool peerLost(const CORBA::Exception& e);

}  // namespace orbkit

#endif
