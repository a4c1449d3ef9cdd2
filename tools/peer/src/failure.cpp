/*
 * Describes a CORBA system exception as text by calling orbkit's describe.
 */
#include <peer/failure.h>

#include <orbkit/describe.h>

namespace peer {

std::string describe(const CORBA::SystemException& e) { return orbkit::describe(e); }

}  // namespace peer
