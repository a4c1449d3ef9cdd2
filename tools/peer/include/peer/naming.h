// Access to the naming service that a path names. Every failure is a
// Failure whose message names the address of the naming service, or the
// part of the path that is not bound.
#ifndef PEER_NAMING_H
#define PEER_NAMING_H

#include <string>
#include <vector>

#include <omniORB4/Naming.hh>

#include <peer/rtpath.h>

namespace peer {

struct Binding {
  NamePart part;
  bool context = false;
};

CosNaming::NamingContext_ptr rootContext(CORBA::ORB_ptr orb, const RtPath& path);

// The object bound at the path; the root context itself for a host-only path.
CORBA::Object_ptr resolvePath(CORBA::ORB_ptr orb, const RtPath& path);

// The bindings of a naming context, sorted by name.
std::vector<Binding> listContext(CosNaming::NamingContext_ptr context, const RtPath& path);

}  // namespace peer

#endif
