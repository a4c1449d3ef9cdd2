// conf: a component's configuration through its SDO Configuration
// interface. "list" shows every configuration set (the active one marked)
// with its parameters; "set <param> <value>" changes a parameter of a set
// (the active set by default) and applies it again when that set is the
// active one; "activate <set>" makes a set the active one. Values travel as
// strings inside anys.
#include <iostream>
#include <memory>
#include <vector>

#include <peer/component.h>
#include <peer/configuration.h>
#include <peer/failure.h>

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

void list(peer::Configuration& config, const peer::RtPath& path) {
  std::vector<peer::ConfigurationSet> sets = config.sets();
  std::string active = config.activeSet();
  if (sets.empty()) std::cout << path.text << " has no configuration sets\n";
  for (const peer::ConfigurationSet& set : sets) {
    std::cout << set.id << (active == set.id ? " (active)" : "") << '\n';
    for (const auto& p : set.parameters) std::cout << "  " << p.first << ": " << p.second << '\n';
  }
  std::cout.flush();
}

void runConf(const Globals& g, const ConfOptions& o) {
  peer::RtPath path = peer::parsePath(o.path);
  if (o.action == "list" && !o.args.empty()) throw peer::Failure("list takes no arguments");
  if (o.action == "set" && o.args.size() != 2) throw peer::Failure("set takes <param> <value>");
  if (o.action == "activate" && o.args.size() != 1) throw peer::Failure("activate takes <set>");
  Orb orb(g.endpoint);
  RTC::RTObject_var component = peer::resolveComponent(orb.orb(), path);
  peer::Configuration config(component, path.text);
  if (o.action == "list") {
    list(config, path);
  } else if (o.action == "set") {
    config.setValue(o.set, o.args[0], o.args[1]);
  } else {
    config.activate(o.args[0]);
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
