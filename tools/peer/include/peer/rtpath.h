// Paths of components and ports in the absolute form
// "/<naming host>[:<port>]/<context>/.../<name>.rtc". The first part names
// the naming service (corbaloc::<host>:<port>/NameService, port 2809 by
// default); each later part is one naming component whose kind is the text
// after its last '.' (none without a dot). A backslash makes the next
// character literal, so "a\.b" is the id "a.b" with no kind. A port is
// "<component path>:<port name>", the ':' being the first one after the last
// '/'.
#ifndef PEER_RTPATH_H
#define PEER_RTPATH_H

#include <string>
#include <vector>

namespace peer {

struct NamePart {
  std::string id;
  std::string kind;
};

struct RtPath {
  std::string text;  // as given (on the command line, in a setting)
  std::string host;
  int port = 2809;
  std::vector<NamePart> name;  // below the root context; empty for the root

  std::string address() const;   // "<host>:<port>"
  std::string corbaloc() const;  // "corbaloc::<host>:<port>/NameService"
};

struct PortPath {
  RtPath component;
  std::string port;
  std::string text;
};

// Both throw Failure with a message that shows the expected form.
RtPath parsePath(const std::string& text);
PortPath parsePortPath(const std::string& text);

// The text of one naming component: "id.kind", or "id" when kind is empty.
std::string partText(const NamePart& part);

// This host's name (its node name), as managers name their host context.
std::string localHostName();
// "<this host>.host_cxt/<name>.rtc", where managers of this host bind a
// component of that instance name; a name that holds a '/' is already a
// path below the naming service and is given back as it is.
std::string hostContextPath(const std::string& name);

}  // namespace peer

#endif
