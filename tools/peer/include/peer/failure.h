// Failure is what the library and the programs on it throw when they cannot
// do their work: a message that names what failed and on which object, and
// an exit status (rtc's main prints the message after the verb's name and
// exits with it). describe() turns a CORBA system exception into the words
// of such a message, and remote() runs one call on a peer, turning a system
// exception into a Failure that says which call on which object failed:
// every call of ours on a peer goes through it. Valid C++14.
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

// "no answer (TRANSIENT_ConnectFailed)", "timed out (TIMEOUT_...)", ...:
// orbkit::describe, the words every program of ours uses.
std::string describe(const CORBA::SystemException& e);

template <class Call>
auto remote(const std::string& what, Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const CORBA::SystemException& e) {
    throw Failure(what + ": " + describe(e));
  }
}

// The same, for calls made every cycle: the message "<object>: <call>: ..."
// is put together only when the call fails.
template <class Call>
auto remote(const std::string& object, const char* call, Call&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const CORBA::SystemException& e) {
    throw Failure(object + ": " + call + ": " + describe(e));
  }
}

}  // namespace peer

#endif
