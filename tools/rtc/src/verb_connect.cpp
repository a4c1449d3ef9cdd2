// connect: joins two data ports by calling connect() on the first with both
// references; prints the new connector's id. disconnect: removes the
// connectors that join two ports, or every connector of one port.
#include <iostream>
#include <memory>
#include <vector>

#include <peer/component.h>
#include <peer/connection.h>
#include <peer/failure.h>

#include "orb.h"
#include "verbs.h"

namespace rtctool {

namespace {

// Filled by the option parser and handed to runConnect as it stands. An empty string, a zero rate
// or a zero buffer length means the option was not given; only the subscription type starts with a
// real value.
struct ConnectOptions {
  std::string first;
  std::string second;
  std::string name;
  std::string id;
  std::string subscription = "flush";
  double pushRate = 0;
  std::string policy;
  int bufferLength = 0;
  std::vector<std::string> properties;
};

void runConnect(const Globals& g, const ConnectOptions& o) {
  peer::PortPath firstPath = peer::parsePortPath(o.first);
  peer::PortPath secondPath = peer::parsePortPath(o.second);
  // The parser checks each option by itself, so the rule that ties these two together is kept
  // here. The default rate of 0 fails it, so "-s periodic" without -r is refused before the ORB is
  // made.
  if (o.subscription == "periodic" && o.pushRate <= 0) {
    throw peer::Failure("a periodic subscription needs a push rate (-r)");
  }
  peer::PushOptions push;
  push.subscription = o.subscription;
  push.policy = o.policy;
  push.pushRate = o.pushRate;
  push.bufferLength = o.bufferLength;
  push.name = o.name;
  push.id = o.id;
  for (const std::string& kv : o.properties) {
    // Only the first '=' splits the text: "a=b=c" gives key "a" and value "b=c", and "a=" gives an
    // empty value. "x" has no separator and "=x" has no key, so both are refused.
    std::string::size_type eq = kv.find('=');
    if (eq == std::string::npos || eq == 0) {
      throw peer::Failure("property '" + kv + "' is not key=value");
    }
    push.properties.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
  }
  Orb orb(g.endpoint);
  // Both ports are looked up before anything is joined, so a wrong second path leaves the first
  // port untouched.
  peer::PortInfo a = peer::findPort(orb.orb(), firstPath);
  peer::PortInfo b = peer::findPort(orb.orb(), secondPath);
  RTC::ConnectorProfile profile = peer::pushConnect(a, b, push);
  std::cout << profile.connector_id.in() << std::endl;
}

struct DisconnectOptions {
  std::string first;
  std::string second;
};

void runDisconnect(const Globals& g, const DisconnectOptions& o) {
  peer::PortPath firstPath = peer::parsePortPath(o.first);
  Orb orb(g.endpoint);
  peer::PortInfo a = peer::findPort(orb.orb(), firstPath);
  // Without a second port the request covers the whole port, so one remote call does it and no
  // connector ids are needed.
  if (o.second.empty()) {
    RTC::ReturnCode_t rc =
        peer::remote(a.label + ": disconnect_all", [&] { return a.ref->disconnect_all(); });
    if (rc != RTC::RTC_OK) {
      throw peer::Failure("disconnecting " + a.label + " failed: " + peer::returnCodeName(rc));
    }
    return;
  }
  peer::PortInfo b = peer::findPort(orb.orb(), peer::parsePortPath(o.second));
  // The ids are copied into strings of our own and the list is completed before the first removal,
  // so disconnecting never changes what is being walked.
  std::vector<std::string> ids;
  for (const RTC::ConnectorProfile& c : peer::connectorsBetween(a.ref, b.ref, a.label)) {
    ids.push_back(c.connector_id.in());
  }
  // Finding nothing to remove is a failure, so a script can tell it from a removal that worked.
  if (ids.empty()) throw peer::Failure("no connector joins " + a.label + " and " + b.label);
  // The first refusal ends the loop: with three connectors and a failure on the second, the first
  // is already gone and the third is still there.
  for (const std::string& id : ids) {
    RTC::ReturnCode_t rc =
        peer::remote(a.label + ": disconnect", [&] { return a.ref->disconnect(id.c_str()); });
    if (rc != RTC::RTC_OK) {
      throw peer::Failure("disconnecting connector " + id + " failed: " + peer::returnCodeName(rc));
    }
  }
}

}  // namespace

void addConnect(CLI::App& app, const Globals& globals) {
  // The parser writes into these fields and runs the callback after this function has returned.
  // The callback's copy of the shared pointer keeps them alive until then; globals is held by
  // reference and must outlive the parse.
  auto o = std::make_shared<ConnectOptions>();
  CLI::App* con = app.add_subcommand("connect", "Connect two data ports");
  con->add_option("port1", o->first, "<component path>:<port>; connect() is called on it")
      ->required();
  con->add_option("port2", o->second, "<component path>:<port>")->required();
  con->add_option("--name", o->name, "Connector name (default <port1>_<port2>)");
  con->add_option("--id", o->id, "Connector id (default: the port makes one)");
  con->add_option("-s,--subscription", o->subscription, "Subscription type")
      ->check(CLI::IsMember({"flush", "new", "periodic"}))
      ->capture_default_str();
  con->add_option("-r,--rate", o->pushRate, "Push rate in Hz (periodic)");
  con->add_option("--policy", o->policy, "Push policy")
      ->check(CLI::IsMember({"new", "all", "fifo", "skip"}));
  con->add_option("-b,--buffer-length", o->bufferLength, "Buffer length")
      ->check(CLI::PositiveNumber);
  // Each -p takes exactly one value. Otherwise this list option would also swallow the words after
  // it, such as the port paths in "-p a=b port1 port2".
  con->add_option("-p,--property", o->properties, "Connector property key=value (repeatable)")
      ->allow_extra_args(false);
  con->callback([&globals, o] { runConnect(globals, *o); });

  auto d = std::make_shared<DisconnectOptions>();
  CLI::App* dis = app.add_subcommand(
      "disconnect", "Remove the connectors joining two ports, or all connectors of one port");
  dis->add_option("port1", d->first, "<component path>:<port>")->required();
  dis->add_option("port2", d->second, "<component path>:<port> (default: every connector)");
  dis->callback([&globals, d] { runDisconnect(globals, *d); });
}

}  // namespace rtctool
