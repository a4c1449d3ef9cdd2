// Where a reference points: "host:port" of its first TCP (IIOP) profile,
// for messages that must name a peer that may no longer answer. Valid C++14.
#ifndef ORBKIT_ENDPOINT_H
#define ORBKIT_ENDPOINT_H

#include <string>

#include <omniORB4/CORBA.h>

namespace orbkit {

// "" for a nil reference or one without a TCP profile.
std::string endpointOf(CORBA::Object_ptr obj);

}  // namespace orbkit

#endif
