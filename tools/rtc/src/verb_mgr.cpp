// mgr: a manager driven remotely through its RTM::Manager interface:
//   modules                     loaded modules, then the loadable ones
//   load <file> [--init NAME]   loads a module of its load path, runs its init
//   unload <file>
//   factories                   the component types it can create
//   create <type>[?k=v&...]     prints the new component's naming path
//   delete <instance>
//   components                  instance and type of each component
//   conf [key [value]]          all settings, one, or sets one
//   shutdown                    the manager ends its process
#include <iostream>
#include <memory>
#include <vector>

#include <orbkit/endpoint.h>
#include <peer/failure.h>
#include "manager.h"
#include <peer/nv.h>
#include "orb.h"
#include "verbs.h"

namespace rtctool {

namespace {

// args holds the words after the action unchecked; how many are allowed depends on the action, so
// runMgr and conf test it through arity.
struct MgrOptions {
  std::string path;
  std::string action;
  std::vector<std::string> args;
  std::string init;
};

// Both bounds are inclusive. form is the text shown after "takes", so it should describe the same
// range as min and max.
void arity(const MgrOptions& o, std::size_t min, std::size_t max, const char* form) {
  if (o.args.size() < min || o.args.size() > max) {
    throw peer::Failure(o.action + " takes " + form);
  }
}

// One line per module: "<name> (<detail>)", or "<name>" without a detail.
void printModules(const char* title, const std::vector<peer::ModuleEntry>& list) {
  std::cout << title << ":\n";
  for (const peer::ModuleEntry& m : list) {
    std::cout << "  " << m.name << (m.detail.empty() ? "" : " (" + m.detail + ")") << '\n';
  }
}

// The two lists come from separate calls, and the first is printed before the second is asked for.
// If the second call throws, the loaded modules have already been written.
void modules(const ManagerRef& m) {
  printModules("Loaded", peer::loadedModules(m));
  printModules("Loadable", peer::loadableModules(m));
}

void factories(const ManagerRef& m) {
  for (const auto& properties : peer::factoryProfiles(m)) {
    // The type heads the entry but may stand anywhere among the properties, so they are walked
    // once to find it and again to print them all. A profile without implementation_id gets an
    // empty heading.
    std::string type;
    for (const auto& p : properties)
      if (p.first == "implementation_id") type = p.second;
    std::cout << type << '\n';
    for (const auto& p : properties) std::cout << "  " << p.first << ": " << p.second << '\n';
  }
}

// A master lists its slaves' components too; it drops a slave that does not
// answer in time, which tells the slaves that were left out.
void components(const ManagerRef& m) {
  // Taken before the profiles are asked for, because that call is what makes the manager drop a
  // silent slave. Asked for later, the list would no longer hold the slave that has to be
  // reported.
  RTM::ManagerList_var before =
      peer::remote(m.label + ": get_slave_managers", [&] { return m.ref->get_slave_managers(); });
  RTC::ComponentProfileList_var list = peer::remote(
      m.label + ": get_component_profiles", [&] { return m.ref->get_component_profiles(); });
  RTM::ManagerList_var after =
      peer::remote(m.label + ": get_slave_managers", [&] { return m.ref->get_slave_managers(); });
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    std::cout << list[i].instance_name.in() << " (" << list[i].type_name.in() << ")\n";
  }
  // Whatever is in the first list but not in the second was dropped: with A and B before and only
  // A after, B is reported. A slave that joined in between is only in the second list and causes
  // no message.
  for (CORBA::ULong i = 0; i < before->length(); ++i) {
    bool kept = false;
    for (CORBA::ULong k = 0; k < after->length() && !kept; ++k) {
      kept = after[k]->_is_equivalent(before[i]);
    }
    if (!kept) {
      // Goes to standard error so that the component list on standard output stays fit for other
      // programs, and the command still succeeds with a partial list.
      std::cerr << "rtc mgr: " << m.label << ": its slave manager at "
                << orbkit::endpointOf(before[i])
                << " did not answer; its components are not listed\n";
    }
  }
}

// The number of arguments picks the work: two set a value, one prints a value, none prints every
// setting.
void conf(const ManagerRef& m, const MgrOptions& o) {
  arity(o, 0, 2, "[key [value]]");
  if (o.args.size() == 2) {
    RTC::ReturnCode_t rc = peer::remote(m.label + ": set_configuration", [&] {
      return m.ref->set_configuration(o.args[0].c_str(), o.args[1].c_str());
    });
    if (rc != RTC::RTC_OK) {
      throw peer::Failure(m.label + " refused to set " + o.args[0] + "; " +
                          refusal("set_configuration", rc));
    }
    return;
  }
  SDOPackage::NVList_var list =
      peer::remote(m.label + ": get_configuration", [&] { return m.ref->get_configuration(); });
  if (o.args.size() == 1) {
    // Presence is tested first so that an unknown key fails instead of printing an empty line that
    // looks like an empty value.
    if (!peer::nvHasString(list.in(), o.args[0].c_str())) {
      throw peer::Failure(m.label + " has no setting '" + o.args[0] + "'");
    }
    std::cout << peer::nvString(list.in(), o.args[0].c_str()) << '\n';
    return;
  }
  // Values are anys and need not be strings, so each is turned into text for printing.
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    std::cout << list[i].name.in() << ": " << peer::anyText(list[i].value) << '\n';
  }
}

void runMgr(const Globals& g, const MgrOptions& o) {
  // Needs no manager, so it is tested before the ORB is made and the path resolved. The arity
  // tests come later, once the manager has been found.
  if (o.action != "load" && !o.init.empty()) throw peer::Failure("--init belongs to load");
  Orb orb(g.endpoint);
  ManagerRef m = resolveManager(orb.orb(), o.path);
  if (o.action == "modules") {
    modules(m);
  } else if (o.action == "load") {
    arity(o, 1, 1, "<file>");
    peer::loadModule(m, o.args[0], o.init);
  } else if (o.action == "unload") {
    arity(o, 1, 1, "<file>");
    peer::unloadModule(m, o.args[0]);
  } else if (o.action == "factories") {
    factories(m);
  } else if (o.action == "create") {
    arity(o, 1, 1, "<type>[?key=value&...]");
    std::cout << peer::createComponent(m, o.args[0]) << '\n';
  } else if (o.action == "delete") {
    arity(o, 1, 1, "<instance>");
    peer::deleteComponent(m, o.args[0]);
  } else if (o.action == "components") {
    components(m);
  } else if (o.action == "conf") {
    conf(m, o);
  } else {
    // Shutdown has no test of its own and is what remains after the other names. An action added
    // to the parser's list in addMgr without a branch above would end up here and shut the manager
    // down.
    arity(o, 0, 0, "no arguments");
    RTC::ReturnCode_t rc = peer::remote(m.label + ": shutdown", [&] { return m.ref->shutdown(); });
    if (rc != RTC::RTC_OK) throw peer::Failure(m.label + ": " + refusal("shutdown", rc));
  }
  std::cout.flush();
}

}  // namespace

void addMgr(CLI::App& app, const Globals& globals) {
  auto o = std::make_shared<MgrOptions>();
  CLI::App* mgr = app.add_subcommand(
      "mgr",
      "Drive a manager: mgr <manager> modules | load <file> [--init NAME] | unload <file> | "
      "factories | create <type>[?k=v&...] | delete <instance> | components | "
      "conf [key [value]] | shutdown");
  mgr->add_option("manager", o->path,
                  "Manager path (/<naming host>/<host>.host_cxt/manager.mgr), corbaloc or IOR")
      ->required();
  // This list and the chain of branches in runMgr must be kept in step, since runMgr relies on it
  // to keep unknown actions out.
  mgr->add_option("action", o->action, "What to do")
      ->required()
      ->check(CLI::IsMember({"modules", "load", "unload", "factories", "create", "delete",
                             "components", "conf", "shutdown"}));
  mgr->add_option("args", o->args, "The action's arguments");
  mgr->add_option("--init", o->init, "load: the module's init function (default <file base>Init)");
  mgr->callback([&globals, o] { runMgr(globals, *o); });
}

}  // namespace rtctool
