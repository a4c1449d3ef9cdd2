/*
 * Wraps a remote component in three members built in turn: its path, the component found there and
 * its execution context 0. connect() works through the component; the life-cycle calls, tick() and
 * stats() work through the context. Activation calls that return anything but RTC_OK become
 * exceptions here. waitConnected() stands apart and polls whatever port it is given.
 */
#include "plant/Peer.h"

#include <chrono>
#include <thread>

#include <peer/connection.h>
#include <peer/failure.h>

namespace plant {

namespace {

// A name that starts with '/' is a whole path already, with its own naming
// service.
std::string pathOf(const std::string& naming, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return "/" + naming + "/" + peer::hostContextPath(name);
}

RTC::RTObject_ptr find(CORBA::ORB_ptr orb, const std::string& path, double timeout_s) {
  return peer::awaitComponent(orb, peer::parsePath(path), timeout_s);
}

}  // namespace

// Each initialiser uses the member before it, so the declaration order path_, component_, context_
// in the class must stay. The _var releases the reference from find() once component_ is built.
Peer::Peer(CORBA::ORB_ptr orb, const std::string& naming, const std::string& name, double timeout_s)
    : path_(pathOf(naming, name)),
      component_(RTC::RTObject_var(find(orb, path_, timeout_s)).in(), path_),
      context_(component_.context(0)) {}

std::string Peer::connect(RTC::PortService_ptr ours, const std::string& peer_port,
                          const std::string& subscription, double push_rate, int buffer_length) {
  const peer::PortInfo theirs = component_.port(peer_port);
  peer::PortInfo mine = peer::portInfo(ours, "our port for " + theirs.label);
  // The longer label serves only while the profile is being read; afterwards our port goes by its
  // own name.
  mine.label = mine.name;
  peer::PushOptions options;
  options.subscription = subscription;
  if (subscription == "periodic") options.pushRate = push_rate;
  options.bufferLength = buffer_length;
  return peer::pushConnect(mine, theirs, options).connector_id.in();
}

void Peer::activate() {
  const RTC::ReturnCode_t rc = context_.activate();
  if (rc != RTC::RTC_OK) {
    // The state is asked for after the failed call, so the message shows where the component
    // stands then.
    throw peer::Failure("activating " + path_ + " returned " + peer::returnCodeName(rc) +
                        " (it is " + peer::stateName(state()) + ")");
  }
}

void Peer::deactivate() {
  const RTC::ReturnCode_t rc = context_.deactivate();
  if (rc != RTC::RTC_OK) {
    throw peer::Failure("deactivating " + path_ + " returned " + peer::returnCodeName(rc) +
                        " (it is " + peer::stateName(state()) + ")");
  }
}

RTC::LifeCycleState Peer::state() { return context_.state(); }

bool Peer::waitForState(RTC::LifeCycleState wanted, double timeout_s) {
  return peer::waitForState(context_, wanted, timeout_s);
}

void Peer::tick() {
  // Checked first so that a wrong context type gives a message with the remedy in it.
  if (!context_.canTick()) {
    throw peer::Failure(context_.label() +
                        " cannot be ticked (start the controller with exec_cxt.periodic.type "
                        "SynchExtTriggerEC)");
  }
  context_.tick();
}

std::map<std::string, std::string> Peer::stats() {
  const peer::ContextStats stats = context_.stats();
  return std::map<std::string, std::string>(stats.figures.begin(), stats.figures.end());
}

bool waitConnected(RTC::PortService_ptr port, double timeout_s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    RTC::ConnectorProfileList_var connectors = port->get_connector_profiles();
    // The port is asked before the deadline is looked at, so even a timeout of 0 makes one check.
    if (connectors->length() > 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace plant
