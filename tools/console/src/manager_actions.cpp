/*
 * Turns a JSON request about a manager into calls on the peer library and answers with a fresh
 * JSON description of that manager. run() resolves the manager first, then carries out the
 * operation, logs it and describes the manager afterwards, so the answer to a change already shows
 * its effect. Failures of the requested operation leave run() as exceptions.
 */
#include "manager_actions.h"

#include <iostream>

#include <peer/failure.h>
#include <peer/manager.h>

#include "system_watch.h"

namespace console {

namespace {

// An absent key, a value that is not a string and an empty string all count as not given: a
// required field then throws, an optional one comes back empty.
std::string field(const nlohmann::json& request, const char* key, bool required) {
  auto it = request.find(key);
  const bool given = it != request.end() && it->is_string() && !it->get<std::string>().empty();
  if (!given && required) throw peer::Failure(std::string("the request has no ") + key);
  return given ? it->get<std::string>() : std::string();
}

nlohmann::json modules(const std::vector<peer::ModuleEntry>& list) {
  nlohmann::json out = nlohmann::json::array();
  for (const peer::ModuleEntry& m : list) out.push_back({{"name", m.name}, {"detail", m.detail}});
  return out;
}

// Gathers the description through several separate peer calls, so it is no snapshot: a manager
// that changes meanwhile can show a mix. With withSlaves false the "slaves" key is left out
// altogether.
nlohmann::json describe(CORBA::ORB_ptr orb, const peer::ManagerRef& m, bool withSlaves) {
  nlohmann::json factories = nlohmann::json::array();
  for (const auto& properties : peer::factoryProfiles(m)) {
    nlohmann::json f = {{"type", ""}, {"properties", nlohmann::json::array()}};
    for (const auto& p : properties) {
      // The type is also kept among the properties; a factory without an implementation_id has the
      // type "".
      if (p.first == "implementation_id") f["type"] = p.second;
      f["properties"].push_back({p.first, p.second});
    }
    factories.push_back(f);
  }
  nlohmann::json components = nlohmann::json::array();
  for (const peer::ComponentEntry& c : peer::componentList(m))
    components.push_back({{"instance", c.instance}, {"type", c.type}});
  nlohmann::json out = {
      {"manager", m.label},
      {"name", peer::managerName(m)},
      {"master", peer::remote(m.label + ": is_master", [&] { return m.ref->is_master(); })},
      {"loaded", modules(peer::loadedModules(m))},
      {"loadable", modules(peer::loadableModules(m))},
      {"factories", factories},
      {"components", components}};
  if (withSlaves) {
    nlohmann::json slaves = nlohmann::json::array();
    for (const peer::ManagerRef& s : peer::slaveManagers(orb, m)) {
      try {
        // Passing false ends the recursion after one level, so managers that list each other
        // cannot make it endless. A slave that fails becomes an entry with its error text, and the
        // others are still listed.
        slaves.push_back(describe(orb, s, false));
      } catch (const peer::Failure& e) {
        slaves.push_back({{"manager", s.label}, {"error", e.what()}});
      }
    }
    out["slaves"] = slaves;
  }
  return out;
}

void log(const std::string& line) { std::cerr << "console: " << line << std::endl; }

}  // namespace

ManagerActions::ManagerActions(CORBA::ORB_ptr orb, SystemWatch& watch)
    : orb_(CORBA::ORB::_duplicate(orb)), watch_(watch) {}

bool ManagerActions::handles(const std::string& op) {
  return op == "mgr-show" || op == "mgr-load" || op == "mgr-create" || op == "mgr-delete";
}

nlohmann::json ManagerActions::run(const std::string& op, const nlohmann::json& request) {
  const std::string text = field(request, "manager", true);
  peer::ManagerRef m = peer::resolveManager(orb_.in(), text);
  // A slave's label is its IOR: the log names it by its instance name.
  const std::string who =
      text.compare(0, 4, "IOR:") == 0 ? "slave manager " + peer::managerName(m) : text;
  if (op == "mgr-load") {
    const std::string module = field(request, "module", true);
    const std::string init = field(request, "init", false);
    peer::loadModule(m, module, init);
    std::string types;
    // The profiles are read again after the load, so the log line names every factory the manager
    // now has, not just those the module added.
    for (const auto& properties : peer::factoryProfiles(m))
      for (const auto& p : properties)
        if (p.first == "implementation_id") types += (types.empty() ? "" : ", ") + p.second;
    log("load " + module + (init.empty() ? "" : " (init " + init + ")") + " into " + who +
        ": factories now " + (types.empty() ? "none" : types));
  } else if (op == "mgr-create") {
    std::string spec = field(request, "type", true);
    const std::string args = field(request, "args", false);
    // The '?' separates the type from its arguments in the spec built below: type "Filter" with
    // args "gain=2" becomes "Filter?gain=2". Refusing it in the type leaves the args field as the
    // one place for arguments.
    if (spec.find('?') != std::string::npos)
      throw peer::Failure("the type '" + spec + "' holds a '?': give the arguments apart");
    if (!args.empty()) spec += "?" + args;
    const std::string path = peer::createComponent(m, spec);
    log("create " + spec + " by " + who + ": " + path);
    // Creation answers by itself because it adds the new component's path to the description.
    nlohmann::json out = describe(orb_.in(), m, true);
    out["path"] = path;
    return out;
  } else if (op == "mgr-delete") {
    const std::string instance = field(request, "instance", true);
    peer::deleteComponent(m, instance);
    log("delete " + instance + " by " + who + ": the component is gone");
  }
  // Reached after a load or a delete, and directly for an operation that none of the branches
  // took, such as mgr-show.
  return describe(orb_.in(), m, true);
}

}  // namespace console
