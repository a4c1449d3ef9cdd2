// The ORB and POA the ports live in: the manager's, not duplicated.
#ifndef RTM_SRC_DATAPORT_PORTORB_H
#define RTM_SRC_DATAPORT_PORTORB_H

#include <omniORB4/CORBA.h>

namespace RTC {

CORBA::ORB_ptr portOrb();
PortableServer::POA_ptr portPoa();

// Time limits of the calls the ports make to peers, in milliseconds: the
// connection protocol, a put() inside write() (the default of an out-port's
// flush.timeout), a put() or get() made by a publisher thread or a pulling
// read(), a probe of a peer port.
const CORBA::ULong kProtocolCallTimeoutMs = 5000;
const CORBA::ULong kFlushCallTimeoutMs = 1000;
const CORBA::ULong kThreadCallTimeoutMs = 3000;
const CORBA::ULong kPullCallTimeoutMs = 1000;
// Asking a peer port whether it still exists, when a full port looks for
// connections to let go.
const CORBA::ULong kProbeCallTimeoutMs = 1000;

}  // namespace RTC

#endif
