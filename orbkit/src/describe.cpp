/*
 * Turns a caught CORBA exception into words for a message and decides whether it means a lost
 * peer; the four system exceptions that count as lost are the ones that get words of their own.
 */
#include <orbkit/describe.h>

#include <cstring>

namespace orbkit {

std::string describe(const CORBA::Exception& e) {
  const CORBA::SystemException* sys = CORBA::SystemException::_downcast(&e);
  if (sys == nullptr) return e._rep_id();
  // The minor code may have no known name, in which case the exception's own name stands in, as in
  // "timed out (TIMEOUT)".
  const char* minor = sys->NP_minorString();
  const std::string code = (minor != nullptr && *minor != '\0') ? minor : sys->_name();
  const char* name = sys->_name();
  if (std::strcmp(name, "TRANSIENT") == 0 || std::strcmp(name, "COMM_FAILURE") == 0) {
    return "no answer (" + code + ")";
  }
  if (std::strcmp(name, "TIMEOUT") == 0) return "timed out (" + code + ")";
  if (std::strcmp(name, "OBJECT_NOT_EXIST") == 0) return "no such object (" + code + ")";
  return "CORBA error " + code;
}

bool peerLost(const CORBA::Exception& e) {
  return CORBA::TRANSIENT::_downcast(&e) != nullptr ||
         CORBA::COMM_FAILURE::_downcast(&e) != nullptr ||
         CORBA::OBJECT_NOT_EXIST::_downcast(&e) != nullptr ||
         CORBA::TIMEOUT::_downcast(&e) != nullptr;
}

}  // namespace orbkit
