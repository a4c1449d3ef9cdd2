// The one transport policy of our processes (components and managers, the
// model loader, rtc and the programs on the peer library): the words that
// start an ORB. Every process serves TCP, by default on loopback on a port
// the system picks, and beside it a Unix-domain socket in this user's
// private folder (socket_folder.h), which omniORB clients on the same host
// take by themselves. Every ORB accepts GIOP messages up to 16 MiB (room
// for the largest sample a port carries, a 2.4 MB image) and gives up
// connecting to a peer after 2 s. The user's own -ORB words come after
// ours, so that theirs win; an -ORBendPoint among them replaces our
// endpoints, the Unix socket included. Valid C++14.
#ifndef ORBKIT_ORB_OPTIONS_H
#define ORBKIT_ORB_OPTIONS_H

#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

namespace orbkit {

struct Transport {
  // TCP endpoints: "host:port", "host:" (a free port), ":port" or "all"
  // (every interface), or a whole omniORB endpoint ("giop:tcp:...").
  // Empty: 127.0.0.1 on a free port.
  std::vector<std::string> tcp;
  bool unixSocket = true;
  // A bound on every call this ORB makes, in ms; 0: only the bounds set on
  // each reference.
  unsigned long callTimeoutMs = 0;
};

// Largest GIOP message, bytes, and the time to connect to a peer, ms.
constexpr unsigned long kMaxMessageBytes = 16777216;
constexpr unsigned long kConnectTimeoutMs = 2000;

// The ORB_init words (without the program name): ours for transport, then
// user_words. When the Unix socket cannot be made, note says why (the
// process serves TCP only); else note is left empty.
std::vector<std::string> orbArguments(const Transport& transport,
                                      const std::vector<std::string>& user_words,
                                      std::string& note);

// CORBA::ORB_init with program and words. Throws CORBA exceptions.
CORBA::ORB_ptr initOrb(const std::string& program, const std::vector<std::string>& words);

}  // namespace orbkit

#endif
