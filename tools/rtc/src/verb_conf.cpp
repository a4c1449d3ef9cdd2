// conf: a component's configuration through its SDO Configuration
// interface. "list" shows every configuration set (the active one marked)
// with its parameters; "set <param> <value>" changes a parameter of a set
// (the active set by default) and applies it again when that set is the
// active one; "activate <set>" makes a set the active one. Values travel as
// strings inside anys.
#include <iostream>
#include <memory>
#include <vector>

#include <rtm/idl/SDOPackageSkel.h>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/nv.h>

#include "orb.h"
#include "verbs.h"

namespace rtctool {

namespace {

struct ConfOptions {
  std::string path;
  std::string action = "list";
  std::vector<std::string> args;
  std::string set;
};

// The SDO exceptions carry a description; a Failure should show it.
template <class Call>
auto sdo(const std::string& what, Call&& call) -> decltype(call()) {
  try {
    return peer::remote(what, call);
  } catch (const SDOPackage::InvalidParameter& e) {
    throw peer::Failure(what + ": invalid parameter (" + std::string(e.description.in()) + ")");
  } catch (const SDOPackage::NotAvailable& e) {
    throw peer::Failure(what + ": not available (" + std::string(e.description.in()) + ")");
  } catch (const SDOPackage::InternalError& e) {
    throw peer::Failure(what + ": internal error (" + std::string(e.description.in()) + ")");
  } catch (const SDOPackage::InterfaceNotImplemented& e) {
    throw peer::Failure(what + ": not implemented (" + std::string(e.description.in()) + ")");
  }
}

std::string setNames(const SDOPackage::ConfigurationSetList& sets) {
  std::string names;
  for (CORBA::ULong i = 0; i < sets.length(); ++i) {
    names += (i == 0 ? "" : ", ") + std::string(sets[i].id.in());
  }
  return names.empty() ? "none" : names;
}

void list(SDOPackage::Configuration_ptr config, const peer::RtPath& path) {
  SDOPackage::ConfigurationSetList_var sets =
      sdo(path.text + ": get_configuration_sets", [&] { return config->get_configuration_sets(); });
  std::string active = sdo(path.text + ": get_active_configuration_set",
                           [&] { return peer::activeConfigurationSet(config); });
  if (sets->length() == 0) std::cout << path.text << " has no configuration sets\n";
  for (CORBA::ULong i = 0; i < sets->length(); ++i) {
    const SDOPackage::ConfigurationSet& set = sets[i];
    std::cout << set.id.in() << (active == set.id.in() ? " (active)" : "") << '\n';
    for (CORBA::ULong p = 0; p < set.configuration_data.length(); ++p) {
      std::cout << "  " << set.configuration_data[p].name.in() << ": "
                << peer::anyText(set.configuration_data[p].value) << '\n';
    }
  }
  std::cout.flush();
}

SDOPackage::ConfigurationSet* findSet(SDOPackage::Configuration_ptr config,
                                      const peer::RtPath& path, const std::string& id) {
  SDOPackage::ConfigurationSetList_var sets =
      sdo(path.text + ": get_configuration_sets", [&] { return config->get_configuration_sets(); });
  for (CORBA::ULong i = 0; i < sets->length(); ++i) {
    if (id == sets[i].id.in()) return new SDOPackage::ConfigurationSet(sets[i]);
  }
  throw peer::Failure(path.text + " has no configuration set '" + id +
                      "' (its sets: " + setNames(sets.in()) + ")");
}

void set(SDOPackage::Configuration_ptr config, const peer::RtPath& path, const ConfOptions& o) {
  if (o.args.size() != 2) throw peer::Failure("set takes <param> <value>");
  const std::string& param = o.args[0];
  std::string active = sdo(path.text + ": get_active_configuration_set",
                           [&] { return peer::activeConfigurationSet(config); });
  std::string id = o.set.empty() ? (active.empty() ? "default" : active) : o.set;
  SDOPackage::ConfigurationSet_var target = findSet(config, path, id);
  std::string params;
  bool found = false;
  for (CORBA::ULong p = 0; p < target->configuration_data.length(); ++p) {
    if (param == target->configuration_data[p].name.in()) found = true;
    params += (p == 0 ? "" : ", ") + std::string(target->configuration_data[p].name.in());
  }
  if (!found) {
    throw peer::Failure("configuration set '" + id + "' of " + path.text + " has no parameter '" +
                        param + "' (its parameters: " + (params.empty() ? "none" : params) + ")");
  }
  peer::nvSet(target->configuration_data, param.c_str(), o.args[1]);
  bool done = sdo(path.text + ": set_configuration_set_values",
                  [&] { return config->set_configuration_set_values(target.in()); });
  if (!done) throw peer::Failure(path.text + " refused the new value of '" + param + "'");
  if (id == active) {
    bool applied = sdo(path.text + ": activate_configuration_set",
                       [&] { return config->activate_configuration_set(id.c_str()); });
    if (!applied) throw peer::Failure(path.text + " did not apply configuration set '" + id + "'");
  }
}

void activate(SDOPackage::Configuration_ptr config, const peer::RtPath& path,
              const ConfOptions& o) {
  if (o.args.size() != 1) throw peer::Failure("activate takes <set>");
  SDOPackage::ConfigurationSet_var target = findSet(config, path, o.args[0]);
  bool done = sdo(path.text + ": activate_configuration_set",
                  [&] { return config->activate_configuration_set(target->id.in()); });
  if (!done)
    throw peer::Failure(path.text + " did not activate configuration set '" + o.args[0] + "'");
}

void runConf(const Globals& g, const ConfOptions& o) {
  peer::RtPath path = peer::parsePath(o.path);
  if (o.action == "list" && !o.args.empty()) throw peer::Failure("list takes no arguments");
  Orb orb(g.endpoint);
  RTC::RTObject_var component = peer::resolveComponent(orb.orb(), path);
  SDOPackage::Configuration_var config =
      sdo(path.text + ": get_configuration", [&] { return component->get_configuration(); });
  if (CORBA::is_nil(config)) throw peer::Failure(path.text + " has no configuration interface");
  if (o.action == "list") {
    list(config, path);
  } else if (o.action == "set") {
    set(config, path, o);
  } else {
    activate(config, path, o);
  }
}

}  // namespace

void addConf(CLI::App& app, const Globals& globals) {
  auto o = std::make_shared<ConfOptions>();
  CLI::App* conf = app.add_subcommand(
      "conf", "Configuration sets: conf <path> [list | set <param> <value> | activate <set>]");
  conf->add_option("path", o->path, "Component path")->required();
  conf->add_option("action", o->action, "list (default), set or activate")
      ->check(CLI::IsMember({"list", "set", "activate"}));
  conf->add_option("args", o->args, "<param> <value> for set, <set> for activate");
  conf->add_option("--set", o->set, "Configuration set that set changes (default: the active one)");
  conf->callback([&globals, o] { runConf(globals, *o); });
}

}  // namespace rtctool
