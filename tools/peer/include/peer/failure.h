// Failure is what a verb throws when it cannot do its work: main() prints the
// message as one line on standard error, after the verb's name, and exits
// with the status. describe() turns a CORBA system exception into the words
// of such a message, and remote() runs one call on a peer, turning a system
// exception into a Failure that says which call on which object failed.
#ifndef PEER_FAILURE_H
#define PEER_FAILURE_H

#include <stdexcept>
#include <string>

#include <omniORB4/CORBA.h>

namespace peer {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message, int status = 1)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// "no answer (TRANSIENT_ConnectFailed)", "timed out (TIMEOUT_...)", ...
std::string describe(const CORBA::SystemException& e);

template <class Call>
auto remote(const std::string& what, Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const CORBA::SystemException& e) {
    throw Failure(what + ": " + describe(e));
  }
}

}  // namespace peer

#endif
