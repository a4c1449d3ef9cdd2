// The tool's one ORB. Calls on peers are bounded (2 s to open a connection,
// 5 s for a call), so that a dead peer never makes the tool hang. Our own
// servants (the receivers of record and replay) listen on the given
// endpoint, loopback unless the user says otherwise, and a message may be
// as large as 16 MiB so that image samples fit. The root POA is activated on
// the first call of poa(). The destructor shuts the ORB down.
#ifndef RTC_TOOL_ORB_H
#define RTC_TOOL_ORB_H

#include <string>

#include <omniORB4/CORBA.h>

namespace rtctool {

class Orb {
 public:
  static constexpr const char* kDefaultEndpoint = "giop:tcp:127.0.0.1:";

  explicit Orb(const std::string& endpoint = kDefaultEndpoint);
  ~Orb();
  Orb(const Orb&) = delete;
  Orb& operator=(const Orb&) = delete;

  CORBA::ORB_ptr orb() const { return orb_.in(); }
  PortableServer::POA_ptr poa();

 private:
  CORBA::ORB_var orb_;
  PortableServer::POA_var poa_;
};

}  // namespace rtctool

#endif
