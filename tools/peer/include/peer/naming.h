// Access to the naming service that a path names. Every failure is a
// Failure whose message names the address of the naming service, or the
// part of the path that is not bound.
#ifndef PEER_NAMING_H
#define PEER_NAMING_H

#include <string>
#include <vector>

#include <omniORB4/Naming.hh>

#include <peer/failure.h>
#include <peer/rtpath.h>

namespace peer {

// The path names nothing bound in a naming service that answered.
class NotBound : public Failure {
 public:
  using Failure::Failure;
};

struct Binding {
  NamePart part;
  bool context = false;
};

CosNaming::NamingContext_ptr rootContext(CORBA::ORB_ptr orb, const RtPath& path);

// The object bound at the path; the root context itself for a host-only
// path. NotBound when the naming service answers that nothing is bound there.
CORBA::Object_ptr resolvePath(CORBA::ORB_ptr orb, const RtPath& path);

// The bindings of a naming context, sorted by name.
std::vector<Binding> listContext(CosNaming::NamingContext_ptr context, const RtPath& path);

}  // namespace peer

#endif
