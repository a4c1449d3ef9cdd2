/*
 * Carries out one JSON request from the page as calls on the peer library and returns the reply.
 * Actions::run() reads the op, applies the read-only rule, offers the op to the manager and system
 * file handlers, and otherwise works through its own branches. Those branches share a pattern:
 * read and check the parameters, resolve the component or port, make the call, log it, and poke
 * the watch where the diagram is affected. A refusal is thrown as peer::Failure, so a branch that
 * returns has succeeded.
 */
#include "actions.h"

#include <fstream>
#include <iostream>

#include <peer/component.h>
#include <peer/configuration.h>
#include <peer/connection.h>
#include <peer/failure.h>
#include <peer/lifecycle.h>
#include <peer/numbers.h>
#include <peer/nv.h>
#include <peer/system.h>
#include <peer/system_file.h>

#include "port_feed.h"
#include "system_files.h"
#include "system_watch.h"

namespace console {

namespace {

// For required parameters: a missing key, a value that is not a string and an empty string all get
// the same refusal, so callers need no check for emptiness.
std::string text(const nlohmann::json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_string() || it->get<std::string>().empty())
    throw peer::Failure(std::string("the request has no ") + key);
  return it->get<std::string>();
}

// A value of another type counts as absent and gives "", unlike number(), which refuses it.
std::string optionalText(const nlohmann::json& request, const char* key) {
  auto it = request.find(key);
  return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Absent and null both mean the default, so the page may send null for a field left blank.
double number(const nlohmann::json& request, const char* key, double otherwise) {
  auto it = request.find(key);
  if (it == request.end() || it->is_null()) return otherwise;
  if (!it->is_number()) throw peer::Failure(std::string(key) + " must be a number");
  return it->get<double>();
}

// A parameter that holds numbers takes numbers: the middleware keeps any
// text, and a component that cannot read it would go on silently with its
// old value, so the console refuses such a value before it is sent.
void checkValue(peer::Configuration& config, const std::string& set, const std::string& param,
                const std::string& value) {
  const std::string active = config.activeSet();
  // An empty set name stands for the active set, or for "default" when none is active.
  const std::string id = set.empty() ? (active.empty() ? "default" : active) : set;
  for (const peer::ConfigurationSet& s : config.sets()) {
    if (s.id != id) continue;
    for (const auto& p : s.parameters) {
      std::vector<double> now, next;
      std::string error;
      // The present value decides the kind: a parameter that is empty now, or holds text that is
      // not numbers, accepts anything. A set or parameter that is not found passes too, and is
      // left to setValue() to deal with.
      if (p.first != param || p.second.empty() || !peer::parseNumberList(p.second, now, error))
        continue;
      // The count must stay the same as well: where three numbers are held now, two are refused
      // even though both can be read.
      if (!peer::parseNumberList(value, next, error) || next.size() != now.size()) {
        throw peer::Failure(
            "'" + value + "' is not a value for '" + param + "', which holds " +
            (now.size() == 1 ? std::string("a number") : std::to_string(now.size()) + " numbers") +
            " (now " + p.second + ")");
      }
    }
  }
}

void log(const std::string& line) { std::cerr << "console: " << line << std::endl; }

}  // namespace

// The ORB reference is duplicated because orb_ releases one when it is destroyed. watch and
// systems are kept by reference and must outlive this object.
Actions::Actions(CORBA::ORB_ptr orb, SystemWatch& watch, bool readOnly, SystemFiles& systems)
    : orb_(CORBA::ORB::_duplicate(orb)),
      watch_(watch),
      readOnly_(readOnly),
      managers_(orb, watch),
      systems_(systems) {}

bool Actions::changes(const std::string& op) {
  if (ManagerActions::handles(op)) return ManagerActions::changes(op);
  if (SystemFiles::handles(op)) return SystemFiles::changes(op);
  // Only these two ops are named as harmless, so an op added to run() later counts as a change,
  // and is refused read-only, until it is listed here.
  return op != "conf" && op != "save";
}

nlohmann::json Actions::run(const nlohmann::json& request, const SystemFiles::Tell& tell) {
  const std::string op = text(request, "op");
  // This comes before any dispatch, so it covers the ops of the two handlers below as well as
  // those of this method.
  if (readOnly_ && changes(op))
    throw peer::Failure("the console is read-only (--read-only): " + op + " refused");
  if (ManagerActions::handles(op)) return managers_.run(op, request);
  if (SystemFiles::handles(op)) return systems_.run(op, request, tell);

  if (op == "activate" || op == "deactivate" || op == "reset") {
    const peer::Request r = op == "activate"     ? peer::Request::kActivate
                            : op == "deactivate" ? peer::Request::kDeactivate
                                                 : peer::Request::kReset;
    const peer::RtPath path = peer::parsePath(text(request, "path"));
    // A missing context means the first one, index 0; a fraction is cut off, so 1.9 selects
    // context 1.
    const int index = static_cast<int>(number(request, "context", 0));
    peer::Component component(orb_.in(), path);
    peer::Context ec = component.context(index);
    const std::string before = peer::stateName(ec.state());
    peer::request(ec, r, path.text);
    // The state is read again after the request, so the reply and the log give what the context
    // reports rather than what was asked for.
    const std::string after = peer::stateName(ec.state());
    log(op + " " + path.text + " in context " + std::to_string(index) + ": " + before + " -> " +
        after);
    // Poked after the change, so that a poll it causes sees the new state.
    watch_.poke(path.text);
    return {{"state", after}};
  }
  if (op == "exit") {
    const peer::RtPath path = peer::parsePath(text(request, "path"));
    RTC::RTObject_var component = peer::resolveComponent(orb_.in(), path);
    peer::exitComponent(component, path.text);
    log("exit " + path.text + ": the component ends");
    watch_.poke(path.text);
    return nlohmann::json::object();
  }
  if (op == "connect") {
    const peer::PortPath fromPath = peer::parsePortPath(text(request, "from"));
    const peer::PortPath toPath = peer::parsePortPath(text(request, "to"));
    // Both ports are looked up before the options are checked; nothing is connected until
    // pushConnect() below, so a refusal up to there leaves the system as it was.
    peer::PortInfo a = peer::findPort(orb_.in(), fromPath);
    peer::PortInfo b = peer::findPort(orb_.in(), toPath);
    peer::PushOptions push;
    push.subscription = optionalText(request, "subscription");
    // The default is filled in before the check, so an absent subscription passes as "flush". An
    // absent policy stays empty instead and is passed on so.
    if (push.subscription.empty()) push.subscription = "flush";
    if (push.subscription != "flush" && push.subscription != "new" &&
        push.subscription != "periodic")
      throw peer::Failure("subscription must be flush, new or periodic");
    push.policy = optionalText(request, "policy");
    if (!push.policy.empty() && push.policy != "new" && push.policy != "all" &&
        push.policy != "fifo" && push.policy != "skip")
      throw peer::Failure("push policy must be new, all, fifo or skip");
    push.pushRate = number(request, "rate", 0);
    push.bufferLength = static_cast<int>(number(request, "buffer", 0));
    // The rate defaults to 0, so a periodic subscription sent without one is refused here; the
    // other subscriptions may leave it at 0.
    if (push.subscription == "periodic" && push.pushRate <= 0)
      throw peer::Failure("a periodic subscription needs a push rate");
    push.name = optionalText(request, "name");
    const std::string prefix = kConsoleConnectorPrefix;
    // compare() looks at no more than the prefix's length, so a shorter or empty name simply
    // differs and is allowed.
    if (push.name.compare(0, prefix.size(), prefix) == 0)
      throw peer::Failure("connector names starting with '" + prefix + "' are the console's own");
    RTC::ConnectorProfile profile = peer::pushConnect(a, b, push);
    // Id and name are taken from the profile that pushConnect() returns, since the request may
    // have given no name and never gives an id.
    const std::string id = profile.connector_id.in();
    const std::string name = profile.name.in();
    log("connect " + a.label + " -> " + b.label + ": connector " + name + " (" + id + ", " +
        push.subscription + (push.policy.empty() ? "" : ", " + push.policy) + ")");
    watch_.poke(fromPath.component.text);
    watch_.poke(toPath.component.text);
    return {{"id", id}, {"name", name}};
  }
  if (op == "disconnect") {
    const peer::PortPath portPath = peer::parsePortPath(text(request, "port"));
    const std::string id = text(request, "connector");
    peer::PortInfo a = peer::findPort(orb_.in(), portPath);
    RTC::ReturnCode_t rc =
        peer::remote(a.label + ": disconnect", [&] { return a.ref->disconnect(id.c_str()); });
    // A refusal by the port arrives as a return code, not as an exception, so it has to be turned
    // into a Failure here.
    if (rc != RTC::RTC_OK) {
      throw peer::Failure("disconnecting connector " + id + " failed: " + peer::returnCodeName(rc));
    }
    log("disconnect " + a.label + ": connector " + id + " removed");
    // The request lists further component paths to refresh, as only the one port named in it is
    // known here. Entries that are not text are skipped.
    for (const auto& p : request.value("touches", nlohmann::json::array()))
      if (p.is_string()) watch_.poke(p.get<std::string>());
    watch_.poke(portPath.component.text);
    return nlohmann::json::object();
  }
  // The three ops share the lookup above the change and the reply below it, so a change is
  // answered with the whole configuration, read afresh.
  if (op == "conf" || op == "conf-set" || op == "conf-activate") {
    const peer::RtPath path = peer::parsePath(text(request, "path"));
    RTC::RTObject_var component = peer::resolveComponent(orb_.in(), path);
    peer::Configuration config(component, path.text);
    if (op == "conf-set") {
      const std::string param = text(request, "param");
      // The value may be empty, unlike the parameter's name, hence optionalText(). checkValue()
      // still refuses an empty value where the parameter holds numbers.
      const std::string value = optionalText(request, "value");
      checkValue(config, optionalText(request, "set"), param, value);
      config.setValue(optionalText(request, "set"), param, value);
      log("conf " + path.text + ": " + param + " = " + value);
    } else if (op == "conf-activate") {
      const std::string set = text(request, "set");
      config.activate(set);
      log("conf " + path.text + ": configuration set " + set + " made active");
    }
    nlohmann::json sets = nlohmann::json::array();
    for (const peer::ConfigurationSet& s : config.sets()) {
      nlohmann::json params = nlohmann::json::array();
      for (const auto& p : s.parameters) params.push_back({{"name", p.first}, {"value", p.second}});
      sets.push_back({{"id", s.id}, {"parameters", params}});
    }
    return {{"active", config.activeSet()}, {"sets", sets}};
  }
  if (op == "ec-rate") {
    const peer::RtPath path = peer::parsePath(text(request, "path"));
    const int index = static_cast<int>(number(request, "context", 0));
    const double rate = number(request, "rate", 0);
    // The default of 0 makes a missing rate fail here too, and the negated test also catches NaN,
    // which "rate <= 0" would let through.
    if (!(rate > 0)) throw peer::Failure("the rate must be a positive number of Hz");
    peer::Component component(orb_.in(), path);
    peer::Context ec = component.context(index);
    // Read only for the log line, and necessarily before set_rate().
    const double before =
        peer::remote(ec.label() + ": get_rate", [&] { return ec.ref()->get_rate(); });
    RTC::ReturnCode_t rc =
        peer::remote(ec.label() + ": set_rate", [&] { return ec.ref()->set_rate(rate); });
    if (rc != RTC::RTC_OK) {
      throw peer::Failure("set_rate " + peer::formatShortest(rate) + " of " + ec.label() +
                          " returned " + peer::returnCodeName(rc));
    }
    log("rate of " + ec.label() + ": " + peer::formatShortest(before) + " -> " +
        peer::formatShortest(rate) + " Hz");
    watch_.poke(path.text);
    return {{"rate", rate}};
  }
  if (op == "save") {
    const std::string file = text(request, "file");
    const std::string tail = ".yaml";
    // The length test refuses a bare ".yaml" and keeps the subtraction after it from wrapping
    // round on a shorter name. compare() gives a non-zero result when the ending differs.
    if (file.size() <= tail.size() || file.compare(file.size() - tail.size(), tail.size(), tail))
      throw peer::Failure("'" + file + "' does not end in .yaml");
    const std::string target = systems_.locate(file, true);
    std::vector<std::string> paths;
    const nlohmann::json now = watch_.snapshot();
    // Components whose status is "gone" or "not answering" are left out, although the watch still
    // shows them with their last ports.
    for (const auto& c : now["components"])
      if (c.value("status", "") == "ok") paths.push_back(c.value("path", ""));
    if (paths.empty()) throw peer::Failure("there is no answering component to save");
    // The peers are read before the file is opened, so a failure among them stops the save before
    // an existing file is truncated.
    peer::SystemFile system = peer::save(orb_.in(), paths, file);
    const nlohmann::json positions = request.value("positions", nlohmann::json::object());
    for (peer::SystemComponent& c : system.components) {
      // Positions are keyed by component path. One that is missing or is not exactly two numbers
      // is ignored, and the component is saved without a place from the page.
      auto at = positions.find(c.path);
      if (at != positions.end() && at->is_array() && at->size() == 2 && (*at)[0].is_number() &&
          (*at)[1].is_number())
        c.position = {(*at)[0].get<double>(), (*at)[1].get<double>()};
    }
    std::ofstream out(target, std::ios::trunc);
    out << peer::formatSystem(system);
    // Closing flushes what is still buffered, so the test below also catches a write that fails
    // only at the end, such as on a full disk.
    out.close();
    if (!out) throw peer::Failure("cannot write " + file);
    log("save " + file + ": " + std::to_string(system.components.size()) + " components, " +
        std::to_string(system.connections.size()) + " connections");
    return {{"file", file}, {"components", system.components.size()}};
  }
  throw peer::Failure("unknown request '" + op + "'");
}

}  // namespace console
