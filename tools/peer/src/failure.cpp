#include <peer/failure.h>

#include <cstring>

namespace peer {

std::string describe(const CORBA::SystemException& e) {
  const char* minor = e.NP_minorString();
  std::string code = (minor != nullptr && *minor != '\0') ? minor : e._name();
  if (std::strcmp(e._name(), "TRANSIENT") == 0 || std::strcmp(e._name(), "COMM_FAILURE") == 0) {
    return "no answer (" + code + ")";
  }
  if (std::strcmp(e._name(), "TIMEOUT") == 0) return "timed out (" + code + ")";
  if (std::strcmp(e._name(), "OBJECT_NOT_EXIST") == 0) return "no such object (" + code + ")";
  return "CORBA error " + code;
}

}  // namespace peer
