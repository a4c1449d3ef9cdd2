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
#include <algorithm>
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

struct MgrOptions {
  std::string path;
  std::string action;
  std::vector<std::string> args;
  std::string init;
};

void arity(const MgrOptions& o, std::size_t min, std::size_t max, const char* form) {
  if (o.args.size() < min || o.args.size() > max) {
    throw peer::Failure(o.action + " takes " + form);
  }
}

// One line per module, sorted: "<first> (<second>)", or "<first>" when second is empty.
void printModules(const char* title, const RTM::ModuleProfileList& list, const char* first,
                  const char* second) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    lines.emplace_back(peer::nvString(list[i].properties, first),
                       peer::nvString(list[i].properties, second));
  }
  std::sort(lines.begin(), lines.end());
  std::cout << title << ":\n";
  for (const auto& line : lines) {
    std::cout << "  " << line.first << (line.second.empty() ? "" : " (" + line.second + ")")
              << '\n';
  }
}

void modules(const ManagerRef& m) {
  RTM::ModuleProfileList_var loaded =
      peer::remote(m.label + ": get_loaded_modules", [&] { return m.ref->get_loaded_modules(); });
  RTM::ModuleProfileList_var loadable = peer::remote(m.label + ": get_loadable_modules",
                                                     [&] { return m.ref->get_loadable_modules(); });
  printModules("Loaded", loaded.in(), "file_path", "init_func");
  printModules("Loadable", loadable.in(), "module_file_name", "module_file_path");
}

void load(const ManagerRef& m, const MgrOptions& o) {
  arity(o, 1, 1, "<file>");
  const std::string& file = o.args[0];
  RTC::ReturnCode_t rc = peer::remote(
      m.label + ": load_module", [&] { return m.ref->load_module(file.c_str(), o.init.c_str()); });
  if (rc == RTC::BAD_PARAMETER) {
    throw peer::Failure(m.label + ": cannot load " + file +
                        ": not found in the manager's module load path (the name must be relative, "
                        "without '..'); " +
                        refusal("load_module", rc));
  }
  if (rc != RTC::RTC_OK) {
    std::string init = o.init.empty() ? "its init function" : "init function " + o.init;
    throw peer::Failure(m.label + ": cannot load " + file +
                        ": the module cannot be opened or has no " + init + "; " +
                        refusal("load_module", rc));
  }
}

void unload(const ManagerRef& m, const MgrOptions& o) {
  arity(o, 1, 1, "<file>");
  RTC::ReturnCode_t rc = peer::remote(m.label + ": unload_module",
                                      [&] { return m.ref->unload_module(o.args[0].c_str()); });
  if (rc == RTC::PRECONDITION_NOT_MET) {
    throw peer::Failure(m.label + ": " + o.args[0] +
                        " still has components (delete them first: rtc mgr <manager> "
                        "components lists them); " +
                        refusal("unload_module", rc));
  }
  if (rc != RTC::RTC_OK) {
    throw peer::Failure(m.label + ": " + o.args[0] + " is not a loaded module; " +
                        refusal("unload_module", rc));
  }
}

void factories(const ManagerRef& m) {
  RTM::ModuleProfileList_var list = peer::remote(m.label + ": get_factory_profiles",
                                                 [&] { return m.ref->get_factory_profiles(); });
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    const SDOPackage::NVList& p = list[i].properties;
    std::cout << peer::nvString(p, "implementation_id") << '\n';
    for (CORBA::ULong k = 0; k < p.length(); ++k) {
      std::cout << "  " << p[k].name.in() << ": " << peer::anyText(p[k].value) << '\n';
    }
  }
}

void create(const ManagerRef& m, const MgrOptions& o) {
  arity(o, 1, 1, "<type>[?key=value&...]");
  RTC::RTObject_var comp = peer::remote(m.label + ": create_component",
                                        [&] { return m.ref->create_component(o.args[0].c_str()); });
  if (CORBA::is_nil(comp)) {
    throw peer::Failure(m.label + ": no component made for '" + o.args[0] +
                        "' (no factory of that type and no module of that name in the load path, "
                        "an instance name that is taken or not allowed, or the component did not "
                        "initialize: the manager's standard error says which)");
  }
  RTC::ComponentProfile_var profile = peer::remote("the new component: get_component_profile",
                                                   [&] { return comp->get_component_profile(); });
  std::cout << componentPath(m, profile.in()) << '\n';
}

void remove(const ManagerRef& m, const MgrOptions& o) {
  arity(o, 1, 1, "<instance>");
  RTC::ReturnCode_t rc = peer::remote(m.label + ": delete_component",
                                      [&] { return m.ref->delete_component(o.args[0].c_str()); });
  if (rc != RTC::RTC_OK) {
    throw peer::Failure(m.label + " has no component '" + o.args[0] + "'; " +
                        refusal("delete_component", rc));
  }
}

// A master lists its slaves' components too; it drops a slave that does not
// answer in time, which tells the slaves that were left out.
void components(const ManagerRef& m) {
  RTM::ManagerList_var before =
      peer::remote(m.label + ": get_slave_managers", [&] { return m.ref->get_slave_managers(); });
  RTC::ComponentProfileList_var list = peer::remote(
      m.label + ": get_component_profiles", [&] { return m.ref->get_component_profiles(); });
  RTM::ManagerList_var after =
      peer::remote(m.label + ": get_slave_managers", [&] { return m.ref->get_slave_managers(); });
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    std::cout << list[i].instance_name.in() << " (" << list[i].type_name.in() << ")\n";
  }
  for (CORBA::ULong i = 0; i < before->length(); ++i) {
    bool kept = false;
    for (CORBA::ULong k = 0; k < after->length() && !kept; ++k) {
      kept = after[k]->_is_equivalent(before[i]);
    }
    if (!kept) {
      std::cerr << "rtc mgr: " << m.label << ": its slave manager at "
                << orbkit::endpointOf(before[i])
                << " did not answer; its components are not listed\n";
    }
  }
}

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
    if (!peer::nvHasString(list.in(), o.args[0].c_str())) {
      throw peer::Failure(m.label + " has no setting '" + o.args[0] + "'");
    }
    std::cout << peer::nvString(list.in(), o.args[0].c_str()) << '\n';
    return;
  }
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    std::cout << list[i].name.in() << ": " << peer::anyText(list[i].value) << '\n';
  }
}

void runMgr(const Globals& g, const MgrOptions& o) {
  if (o.action != "load" && !o.init.empty()) throw peer::Failure("--init belongs to load");
  Orb orb(g.endpoint);
  ManagerRef m = resolveManager(orb.orb(), o.path);
  if (o.action == "modules") {
    modules(m);
  } else if (o.action == "load") {
    load(m, o);
  } else if (o.action == "unload") {
    unload(m, o);
  } else if (o.action == "factories") {
    factories(m);
  } else if (o.action == "create") {
    create(m, o);
  } else if (o.action == "delete") {
    remove(m, o);
  } else if (o.action == "components") {
    components(m);
  } else if (o.action == "conf") {
    conf(m, o);
  } else {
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
  mgr->add_option("action", o->action, "What to do")
      ->required()
      ->check(CLI::IsMember({"modules", "load", "unload", "factories", "create", "delete",
                             "components", "conf", "shutdown"}));
  mgr->add_option("args", o->args, "The action's arguments");
  mgr->add_option("--init", o->init, "load: the module's init function (default <file base>Init)");
  mgr->callback([&globals, o] { runMgr(globals, *o); });
}

}  // namespace rtctool
