// up, down, save: a whole system as a file (system_file.h).
//   up <file>    creates what is missing, connects what is not connected (or
//                connected otherwise), sets the configuration, activates in
//                order; prints one line per change, nothing when all matches.
//   down <file>  deactivates in reverse order, disconnects the file's
//                connections, deletes the components the file creates.
//   save <file> <path>...  writes the components with the connections among
//                them, their configuration sets and the active ones.
// up and down check the file, and up also what the running system can tell
// before it changes anything (components, ports, configuration sets), first.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

#include <rtm/idl/SDOPackageSkel.h>

#include <peer/component.h>
#include <peer/connection.h>
#include <peer/failure.h>
#include "manager.h"
#include <peer/numbers.h>
#include <peer/nv.h>
#include "orb.h"
#include "system_file.h"
#include "verbs.h"

namespace rtctool {

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// One component of the file as found in the running system.
struct Live {
  const SystemComponent* spec = nullptr;
  std::string label;  // its path, or "<instance> of <manager>"
  RTC::RTObject_var ref;
  ManagerRef manager;  // created components only
};

RTC::RTObject_ptr findInstance(const ManagerRef& m, const std::string& instance) {
  RTC::RTCList_var comps =
      peer::remote(m.label + ": get_components", [&] { return m.ref->get_components(); });
  for (CORBA::ULong i = 0; i < comps->length(); ++i) {
    try {
      RTC::ComponentProfile_var p = comps[i]->get_component_profile();
      if (instance == p->instance_name.in()) return RTC::RTObject::_duplicate(comps[i]);
    } catch (const CORBA::SystemException&) {
      // A component that ends meanwhile is not the one looked for.
    }
  }
  return RTC::RTObject::_nil();
}

// Finds every component of the file; a missing one that the file creates
// stays nil, a missing one given by path is a Failure.
std::vector<Live> findAll(CORBA::ORB_ptr orb, const SystemFile& system, bool needPaths) {
  std::vector<Live> live;
  for (const SystemComponent& c : system.components) {
    Live l;
    l.spec = &c;
    if (c.created()) {
      l.manager = resolveManager(orb, system.resolve(c.manager));
      l.label = c.instance + " of " + l.manager.label;
      l.ref = findInstance(l.manager, c.instance);
    } else {
      peer::RtPath path = peer::parsePath(system.resolve(c.path));
      l.label = path.text;
      try {
        l.ref = peer::resolveComponent(orb, path);
      } catch (const peer::Failure& e) {
        if (needPaths)
          throw peer::Failure(system.label + ":" + std::to_string(c.line) + ": " + e.what());
      }
    }
    live.push_back(l);
  }
  return live;
}

Live& liveOf(std::vector<Live>& live, const std::string& name) {
  for (Live& l : live) {
    if (l.spec->name == name) return l;
  }
  throw peer::Failure("no component " + name);
}

RTC::PortService_ptr portOf(const Live& l, const std::string& port, int line,
                            const std::string& file) {
  RTC::PortServiceList_var ports =
      peer::remote(l.label + ": get_ports", [&] { return l.ref->get_ports(); });
  std::string known;
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::PortProfile_var p =
        peer::remote(l.label + ": get_port_profile", [&] { return ports[i]->get_port_profile(); });
    std::string name = peer::shortPortName(p->name.in());
    if (name == port || port == p->name.in()) return RTC::PortService::_duplicate(ports[i]);
    known += (known.empty() ? "" : ", ") + name;
  }
  throw peer::Failure(file + ":" + std::to_string(line) + ": " + l.label + " has no port '" + port +
                      "' (its ports: " + (known.empty() ? "none" : known) + ")");
}

// The connectors of `from` that join it to `to`.
std::vector<RTC::ConnectorProfile> joining(RTC::PortService_ptr from, RTC::PortService_ptr to,
                                           const std::string& label) {
  RTC::ConnectorProfileList_var list = peer::remote(label + ": get_connector_profiles",
                                                    [&] { return from->get_connector_profiles(); });
  std::vector<RTC::ConnectorProfile> found;
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    for (CORBA::ULong p = 0; p < list[i].ports.length(); ++p) {
      if (to->_is_equivalent(list[i].ports[p])) {
        found.push_back(list[i]);
        break;
      }
    }
  }
  return found;
}

bool sameNumber(const std::string& text, double wanted) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && value == wanted;
}

// Whether a connector has the properties the file asks for.
bool matches(const RTC::ConnectorProfile& connector, const SystemConnection& c) {
  const SDOPackage::NVList& p = connector.properties;
  if (peer::nvString(p, "dataport.subscription_type") != c.subscription) return false;
  if (!c.policy.empty() && peer::nvString(p, "dataport.publisher.push_policy") != c.policy)
    return false;
  if (c.rate > 0 && !sameNumber(peer::nvString(p, "dataport.publisher.push_rate"), c.rate))
    return false;
  if (c.buffer > 0 && !sameNumber(peer::nvString(p, "dataport.buffer.length"), c.buffer))
    return false;
  return true;
}

std::string connectionText(const SystemConnection& c) {
  return c.from + ":" + c.fromPort + " -> " + c.to + ":" + c.toPort;
}

SDOPackage::Configuration_ptr configurationOf(const Live& l) {
  SDOPackage::Configuration_var config =
      peer::remote(l.label + ": get_configuration", [&] { return l.ref->get_configuration(); });
  if (CORBA::is_nil(config)) throw peer::Failure(l.label + " has no configuration interface");
  return config._retn();
}

std::string activeSet(SDOPackage::Configuration_ptr config) {
  try {
    SDOPackage::ConfigurationSet_var active = config->get_active_configuration_set();
    return active->id.in();
  } catch (const SDOPackage::NotAvailable&) {
    return std::string();
  }
}

// Checks (apply false) or brings (apply true) a component's configuration
// to what the file says.
void configure(const Live& l, const std::string& file, bool apply) {
  const SystemComponent& c = *l.spec;
  if (c.sets.empty() && c.activeSet.empty()) return;
  SDOPackage::Configuration_var config = configurationOf(l);
  SDOPackage::ConfigurationSetList_var sets = peer::remote(
      l.label + ": get_configuration_sets", [&] { return config->get_configuration_sets(); });
  std::string active =
      peer::remote(l.label + ": get_active_configuration_set", [&] { return activeSet(config); });
  std::string wantedActive = c.activeSet.empty() ? active : c.activeSet;
  auto where = file + ":" + std::to_string(c.line) + ": ";
  auto findSet = [&](const std::string& id) -> SDOPackage::ConfigurationSet* {
    for (CORBA::ULong i = 0; i < sets->length(); ++i) {
      if (id == sets[i].id.in()) return &sets[i];
    }
    throw peer::Failure(where + l.label + " has no configuration set '" + id + "'");
  };
  if (!wantedActive.empty()) findSet(wantedActive);
  bool reapply = false;
  for (const auto& fileSet : c.sets) {
    SDOPackage::ConfigurationSet* set = findSet(fileSet.first);
    bool changed = false;
    for (const auto& kv : fileSet.second) {
      bool known = false;
      for (CORBA::ULong p = 0; p < set->configuration_data.length(); ++p) {
        if (kv.first != set->configuration_data[p].name.in()) continue;
        known = true;
        if (peer::anyText(set->configuration_data[p].value) != kv.second) {
          peer::nvSet(set->configuration_data, kv.first.c_str(), kv.second);
          changed = true;
          if (apply) {
            std::cout << "set " << c.name << " " << fileSet.first << "." << kv.first << " = "
                      << kv.second << '\n';
          }
        }
      }
      if (!known) {
        throw peer::Failure(where + "configuration set '" + fileSet.first + "' of " + l.label +
                            " has no parameter '" + kv.first + "'");
      }
    }
    if (changed && apply) {
      bool done = peer::remote(l.label + ": set_configuration_set_values",
                               [&] { return config->set_configuration_set_values(*set); });
      if (!done)
        throw peer::Failure(l.label + " refused the values of set '" + fileSet.first + "'");
      reapply = reapply || fileSet.first == wantedActive;
    }
  }
  if (apply && (wantedActive != active || reapply)) {
    bool done = peer::remote(l.label + ": activate_configuration_set", [&] {
      return config->activate_configuration_set(wantedActive.c_str());
    });
    if (!done)
      throw peer::Failure(l.label + " did not activate configuration set '" + wantedActive + "'");
    if (wantedActive != active)
      std::cout << "active set of " << c.name << ": " << wantedActive << '\n';
  }
}

RTC::ExecutionContext_ptr contextOf(const Live& l) {
  peer::RtPath path;
  path.text = l.label;
  return peer::ownedContext(l.ref, 0, path);
}

// Whether the manager can make the component: it has a factory of the
// type, or a loadable module that may bring it: one that a component of the
// file on the same manager names, or one named after the type.
void checkCreatable(const Live& l, const SystemFile& system) {
  const SystemComponent& c = *l.spec;
  RTM::ModuleProfileList_var factories =
      peer::remote(l.manager.label + ": get_factory_profiles",
                   [&] { return l.manager.ref->get_factory_profiles(); });
  for (CORBA::ULong i = 0; i < factories->length(); ++i) {
    if (peer::nvString(factories[i].properties, "implementation_id") == c.type) return;
  }
  std::vector<std::string> modules = {c.type + ".so"};
  for (const SystemComponent& other : system.components) {
    if (other.manager == c.manager && !other.module.empty()) modules.push_back(other.module);
  }
  RTM::ModuleProfileList_var loadable =
      peer::remote(l.manager.label + ": get_loadable_modules",
                   [&] { return l.manager.ref->get_loadable_modules(); });
  for (CORBA::ULong i = 0; i < loadable->length(); ++i) {
    std::string name = peer::nvString(loadable[i].properties, "module_file_name");
    if (std::find(modules.begin(), modules.end(), name) != modules.end()) return;
  }
  throw peer::Failure(system.label + ":" + std::to_string(c.line) + ": " + l.manager.label +
                      " has no factory of type " + c.type + " and none of the modules " +
                      joined(modules) + " in its load path");
}

void create(Live& l) {
  const SystemComponent& c = *l.spec;
  RTM::ModuleProfileList_var factories =
      peer::remote(l.manager.label + ": get_factory_profiles",
                   [&] { return l.manager.ref->get_factory_profiles(); });
  bool known = false;
  for (CORBA::ULong i = 0; i < factories->length(); ++i) {
    known = known || peer::nvString(factories[i].properties, "implementation_id") == c.type;
  }
  if (!known && !c.module.empty()) {
    RTC::ReturnCode_t rc = peer::remote(l.manager.label + ": load_module", [&] {
      return l.manager.ref->load_module(c.module.c_str(), "");
    });
    if (rc != RTC::RTC_OK) {
      throw peer::Failure(l.manager.label + " cannot load module " + c.module + "; " +
                          refusal("load_module", rc));
    }
    std::cout << "loaded " << c.module << " into " << l.manager.label << '\n';
  }
  std::string args = c.type + "?instance_name=" + c.instance;
  l.ref = peer::remote(l.manager.label + ": create_component",
                       [&] { return l.manager.ref->create_component(args.c_str()); });
  if (CORBA::is_nil(l.ref)) {
    throw peer::Failure(l.manager.label + " made no component for '" + args + "'");
  }
  std::cout << "created " << c.name << " (" << c.instance << ")\n";
}

struct FileOptions {
  std::string file;
  std::string naming;
};

void runUp(const Globals& g, const FileOptions& o) {
  SystemFile system = readSystemFile(o.file, o.naming);
  Orb orb(g.endpoint);
  std::vector<Live> live = findAll(orb.orb(), system, true);
  // What can be checked on the running components, before any change.
  for (const Live& l : live) {
    if (!CORBA::is_nil(l.ref)) {
      configure(l, system.label, false);
    } else {
      checkCreatable(l, system);
    }
  }
  for (const SystemConnection& c : system.connections) {
    for (const auto& end : {std::make_pair(c.from, c.fromPort), std::make_pair(c.to, c.toPort)}) {
      Live& l = liveOf(live, end.first);
      if (CORBA::is_nil(l.ref)) continue;
      RTC::PortService_var port = portOf(l, end.second, c.line, system.label);
    }
  }

  for (Live& l : live) {
    if (CORBA::is_nil(l.ref)) create(l);
  }
  for (const SystemConnection& c : system.connections) {
    Live& from = liveOf(live, c.from);
    Live& to = liveOf(live, c.to);
    RTC::PortService_var a = portOf(from, c.fromPort, c.line, system.label);
    RTC::PortService_var b = portOf(to, c.toPort, c.line, system.label);
    bool connected = false;
    for (const RTC::ConnectorProfile& existing : joining(a, b, from.label)) {
      if (!connected && matches(existing, c)) {
        connected = true;
        continue;
      }
      peer::remote(from.label + ": disconnect",
                   [&] { return a->disconnect(existing.connector_id); });
      std::cout << "disconnected " << connectionText(c) << " (" << existing.connector_id.in()
                << ", other properties)\n";
    }
    if (connected) continue;
    RTC::PortServiceList ports;
    ports.length(2);
    ports[0] = RTC::PortService::_duplicate(a);
    ports[1] = RTC::PortService::_duplicate(b);
    peer::PushOptions push;
    push.subscription = c.subscription;
    push.pushRate = c.rate;
    RTC::ConnectorProfile profile =
        peer::pushProfile(c.name.empty() ? c.fromPort + "_" + c.toPort : c.name, ports, push);
    if (!c.policy.empty())
      peer::nvAppend(profile.properties, "dataport.publisher.push_policy", c.policy);
    if (c.buffer > 0)
      peer::nvAppend(profile.properties, "dataport.buffer.length", std::to_string(c.buffer));
    RTC::ReturnCode_t rc =
        peer::remote(from.label + ": connect", [&] { return a->connect(profile); });
    if (rc != RTC::RTC_OK) {
      throw peer::Failure(system.label + ":" + std::to_string(c.line) + ": connecting " +
                          connectionText(c) + " failed: " + peer::returnCodeName(rc));
    }
    std::cout << "connected " << connectionText(c) << '\n';
  }
  for (const Live& l : live) configure(l, system.label, true);
  for (const std::string& name : system.activation) {
    Live& l = liveOf(live, name);
    RTC::ExecutionContext_var ec = contextOf(l);
    RTC::LifeCycleState state = peer::remote(l.label + ": get_component_state",
                                             [&] { return ec->get_component_state(l.ref); });
    if (state == RTC::ACTIVE_STATE) continue;
    RTC::ReturnCode_t rc = peer::remote(l.label + ": activate_component",
                                        [&] { return ec->activate_component(l.ref); });
    if (rc != RTC::RTC_OK) {
      throw peer::Failure("activating " + l.label + " failed: " + peer::returnCodeName(rc) +
                          " (it is " + peer::stateName(state) + ")");
    }
    std::cout << "activated " << name << '\n';
  }
  std::cout.flush();
}

void runDown(const Globals& g, const FileOptions& o) {
  SystemFile system = readSystemFile(o.file, o.naming);
  Orb orb(g.endpoint);
  std::vector<Live> live = findAll(orb.orb(), system, false);
  for (auto it = system.activation.rbegin(); it != system.activation.rend(); ++it) {
    Live& l = liveOf(live, *it);
    if (CORBA::is_nil(l.ref)) continue;
    RTC::ExecutionContext_var ec = contextOf(l);
    RTC::LifeCycleState state = peer::remote(l.label + ": get_component_state",
                                             [&] { return ec->get_component_state(l.ref); });
    if (state != RTC::ACTIVE_STATE) continue;
    RTC::ReturnCode_t rc = peer::remote(l.label + ": deactivate_component",
                                        [&] { return ec->deactivate_component(l.ref); });
    if (rc != RTC::RTC_OK)
      throw peer::Failure("deactivating " + l.label + " failed: " + peer::returnCodeName(rc));
    std::cout << "deactivated " << *it << '\n';
  }
  for (const SystemConnection& c : system.connections) {
    Live& from = liveOf(live, c.from);
    Live& to = liveOf(live, c.to);
    if (CORBA::is_nil(from.ref) || CORBA::is_nil(to.ref)) continue;
    RTC::PortService_var a = portOf(from, c.fromPort, c.line, system.label);
    RTC::PortService_var b = portOf(to, c.toPort, c.line, system.label);
    for (const RTC::ConnectorProfile& existing : joining(a, b, from.label)) {
      RTC::ReturnCode_t rc = peer::remote(from.label + ": disconnect",
                                          [&] { return a->disconnect(existing.connector_id); });
      if (rc != RTC::RTC_OK) {
        throw peer::Failure("disconnecting " + connectionText(c) +
                            " failed: " + peer::returnCodeName(rc));
      }
      std::cout << "disconnected " << connectionText(c) << '\n';
    }
  }
  for (const Live& l : live) {
    if (!l.spec->created() || CORBA::is_nil(l.ref)) continue;
    RTC::ReturnCode_t rc = peer::remote(l.manager.label + ": delete_component", [&] {
      return l.manager.ref->delete_component(l.spec->instance.c_str());
    });
    if (rc != RTC::RTC_OK)
      throw peer::Failure("deleting " + l.label + " failed: " + peer::returnCodeName(rc));
    std::cout << "deleted " << l.spec->name << '\n';
  }
  std::cout.flush();
}

struct SaveOptions {
  std::string file;
  std::vector<std::string> paths;
};

void runSave(const Globals& g, const SaveOptions& o) {
  Orb orb(g.endpoint);
  SystemFile system;
  system.label = o.file;
  struct PortEntry {
    RTC::PortService_var ref;
    std::string component;
    std::string port;
    bool out;
  };
  std::vector<PortEntry> ports;
  std::vector<RTC::ComponentProfile_var> profiles;
  for (const std::string& text : o.paths) {
    peer::RtPath path = peer::parsePath(text);
    RTC::RTObject_var comp = peer::resolveComponent(orb.orb(), path);
    RTC::ComponentProfile_var profile = peer::remote(text + ": get_component_profile",
                                                     [&] { return comp->get_component_profile(); });
    SystemComponent c;
    c.name = profile->instance_name.in();
    if (system.find(c.name) != nullptr) throw peer::Failure(text + " is named twice");
    c.path = text;
    SDOPackage::Configuration_var config =
        peer::remote(text + ": get_configuration", [&] { return comp->get_configuration(); });
    if (!CORBA::is_nil(config)) {
      SDOPackage::ConfigurationSetList_var sets = peer::remote(
          text + ": get_configuration_sets", [&] { return config->get_configuration_sets(); });
      for (CORBA::ULong i = 0; i < sets->length(); ++i) {
        Settings values;
        for (CORBA::ULong p = 0; p < sets[i].configuration_data.length(); ++p) {
          values.emplace_back(sets[i].configuration_data[p].name.in(),
                              peer::anyText(sets[i].configuration_data[p].value));
        }
        c.sets.emplace_back(sets[i].id.in(), values);
      }
      c.activeSet =
          peer::remote(text + ": get_active_configuration_set", [&] { return activeSet(config); });
    }
    for (CORBA::ULong i = 0; i < profile->port_profiles.length(); ++i) {
      const RTC::PortProfile& p = profile->port_profiles[i];
      ports.push_back({RTC::PortService::_duplicate(p.port_ref), c.name,
                       peer::shortPortName(p.name.in()),
                       peer::nvString(p.properties, "port.port_type") == "DataOutPort"});
    }
    RTC::ExecutionContext_var ec = peer::ownedContext(comp, 0, path);
    if (peer::remote(text + ": get_component_state",
                     [&] { return ec->get_component_state(comp); }) == RTC::ACTIVE_STATE) {
      system.activation.push_back(c.name);
    }
    system.components.push_back(c);
    profiles.push_back(profile);
  }
  auto entryOf = [&](RTC::PortService_ptr port) -> const PortEntry* {
    for (const PortEntry& e : ports) {
      if (e.ref->_is_equivalent(port)) return &e;
    }
    return nullptr;
  };
  std::vector<std::string> seen;
  for (const RTC::ComponentProfile_var& profile : profiles) {
    for (CORBA::ULong i = 0; i < profile->port_profiles.length(); ++i) {
      const RTC::ConnectorProfileList& connectors = profile->port_profiles[i].connector_profiles;
      for (CORBA::ULong k = 0; k < connectors.length(); ++k) {
        const RTC::ConnectorProfile& con = connectors[k];
        std::string id = con.connector_id.in();
        if (con.ports.length() != 2 || std::find(seen.begin(), seen.end(), id) != seen.end())
          continue;
        const PortEntry* a = entryOf(con.ports[0]);
        const PortEntry* b = entryOf(con.ports[1]);
        if (a == nullptr || b == nullptr) continue;
        seen.push_back(id);
        if (b->out && !a->out) std::swap(a, b);
        SystemConnection c;
        c.name = con.name.in();
        c.from = a->component;
        c.fromPort = a->port;
        c.to = b->component;
        c.toPort = b->port;
        const SDOPackage::NVList& p = con.properties;
        std::string sub = peer::nvString(p, "dataport.subscription_type");
        c.subscription = sub.empty() ? "flush" : sub;
        c.policy = peer::nvString(p, "dataport.publisher.push_policy");
        c.rate = std::strtod(peer::nvString(p, "dataport.publisher.push_rate").c_str(), nullptr);
        c.buffer = std::atoi(peer::nvString(p, "dataport.buffer.length").c_str());
        system.connections.push_back(c);
      }
    }
  }
  std::ofstream out(o.file.c_str());
  out << formatSystem(system);
  out.close();
  if (!out) throw peer::Failure("cannot write " + o.file);
}

}  // namespace

void addSystemVerbs(CLI::App& app, const Globals& globals) {
  auto up = std::make_shared<FileOptions>();
  CLI::App* upCmd = app.add_subcommand("up", "Bring the running system to what a system file says");
  upCmd->add_option("file", up->file, "System file (YAML)")->required();
  upCmd->add_option("--naming", up->naming,
                    "Naming service host:port for the file's relative paths (instead of its own)");
  upCmd->callback([&globals, up] { runUp(globals, *up); });

  auto down = std::make_shared<FileOptions>();
  CLI::App* downCmd =
      app.add_subcommand("down", "Deactivate, disconnect and delete what a system file brings up");
  downCmd->add_option("file", down->file, "System file (YAML)")->required();
  downCmd->add_option(
      "--naming", down->naming,
      "Naming service host:port for the file's relative paths (instead of its own)");
  downCmd->callback([&globals, down] { runDown(globals, *down); });

  auto o = std::make_shared<SaveOptions>();
  CLI::App* save =
      app.add_subcommand("save", "Write components, their connections and settings to a file");
  save->add_option("file", o->file, "System file to write")->required();
  save->add_option("paths", o->paths, "Component paths")->required();
  save->callback([&globals, o] { runSave(globals, *o); });
}

}  // namespace rtctool
