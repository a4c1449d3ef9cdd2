// The tool's one ORB, on the transport policy of every process of ours
// (orbkit/orb_options.h: loopback TCP and the user's Unix-domain socket,
// 16 MiB messages, 2 s to open a connection). Every call on a peer is also
// bounded (5 s), so that a dead peer never makes the tool hang. Our own
// servants (the receivers of record and replay) listen there, or only on
// the endpoint the user gives. The root POA is activated on the first call
// of poa(). The destructor shuts the ORB down.
#ifndef RTC_TOOL_ORB_H
#define RTC_TOOL_ORB_H

#include <string>

#include <omniORB4/CORBA.h>

namespace rtctool {

class Orb {
 public:
  static constexpr const char* kDefaultEndpoint = "giop:tcp:127.0.0.1:";
  static constexpr unsigned long kCallTimeoutMs = 5000;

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
