// Peer is another component of the closed loop (the controller) as plant-sim
// and the player reach it from outside over the middleware, through the peer
// library: found by name in the naming service, its data ports connected to
// ours through PortService::connect, and its first owned execution context
// asked to activate or deactivate it, ticked (in lock-step) and read for its
// timing figures. Every failure throws peer::Failure (a std::runtime_error)
// saying which call failed on which object, with the name or value
// concerned.
#ifndef PLANT_PEER_H
#define PLANT_PEER_H

#include <map>
#include <string>

#include <peer/component.h>

namespace plant {

class Peer {
 public:
  // naming: "host:port" of the naming service. name: a naming path such as
  // "pc.host_cxt/Tabrimon_controller0.rtc", or an instance name, looked up
  // under this host's context as "<hostname>.host_cxt/<name>.rtc", or a
  // whole path "/<host:port>/<name path>" with its own naming service. Retries
  // until timeout_s has passed. path() is the rtshell form of the whole
  // path, "/<naming>/<name path>".
  Peer(CORBA::ORB_ptr orb, const std::string& naming, const std::string& name, double timeout_s);

  const std::string& path() const { return path_; }

  // Connects our port to the peer's port of that name (the part after the
  // instance name in its profile) through the peer library's pushConnect,
  // with a push connector of the given subscription type ("flush", "new" or
  // "periodic"); push_rate is used by "periodic". buffer_length, when not 0,
  // sets the length of the receiving in-port's buffer (only for our own
  // in-ports). Returns the connector id.
  std::string connect(RTC::PortService_ptr ours, const std::string& peer_port,
                      const std::string& subscription, double push_rate = 0.0,
                      int buffer_length = 0);

  void activate();
  void deactivate();
  RTC::LifeCycleState state();
  // peer::waitForState on the peer's context.
  bool waitForState(RTC::LifeCycleState wanted, double timeout_s);

  // One pass of the peer's execution context; it must be an external-trigger
  // context (for SynchExtTriggerEC the pass has run when tick returns).
  void tick();

  // The execution context's profile properties whose names start with
  // "stats." (string values only).
  std::map<std::string, std::string> stats();

 private:
  std::string path_;
  peer::Component component_;
  peer::Context context_;
};

// For ports that are connected from outside (rtc up of a system file):
// waits until the port has a connection; false after timeout_s without one.
bool waitConnected(RTC::PortService_ptr port, double timeout_s);

}  // namespace plant

#endif
