/*
 * Talks to a component manager: finds it, lists and changes its modules and components, and works
 * out the naming path of a component. resolveManager comes first and yields the ManagerRef that
 * the other functions take, with its reference, a label for messages and the naming service it was
 * found through. Queries copy the remote lists into plain structures. Commands turn a bad return
 * code or a nil result into a Failure that says what the code usually means and ends with the raw
 * code where there is one. createComponent joins both sides, as it makes the component and then
 * returns its path.
 */
#include <peer/manager.h>

#include <algorithm>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/naming.h>
#include <peer/nv.h>

namespace peer {

ManagerRef resolveManager(CORBA::ORB_ptr orb, const std::string& text) {
  ManagerRef mgr;
  mgr.label = text;
  CORBA::Object_var obj;
  // Accepts either a direct object reference or a naming path. compare copes with a text shorter
  // than the prefix.
  if (text.compare(0, 9, "corbaloc:") == 0 || text.compare(0, 4, "IOR:") == 0) {
    try {
      obj = orb->string_to_object(text.c_str());
    } catch (const CORBA::BAD_PARAM&) {
      throw Failure("'" + text + "' is not a valid object reference");
    }
  } else {
    RtPath path = parsePath(text);
    if (path.name.empty()) throw Failure(text + " names a naming service, not a manager");
    obj = resolvePath(orb, path);
    // Only a path tells which naming service is in use. For a direct reference the field stays
    // empty and componentPath falls back to the manager's own configuration.
    mgr.naming = path.address();
  }
  // Narrowing may have to ask the remote object for its type, so it can fail like any other remote
  // call.
  mgr.ref = remote(text, [&] { return RTM::Manager::_narrow(obj); });
  if (CORBA::is_nil(mgr.ref)) throw Failure(text + " is not a manager");
  return mgr;
}

namespace {

// Fills in a naming format from the component's profile and, for %h, %M and %p, from the manager's
// configuration. With host lab1 and instance Arm0, "%h.host_cxt/%n.rtc" becomes
// "lab1.host_cxt/Arm0.rtc".
std::string expand(const std::string& format, const RTC::ComponentProfile& profile,
                   const SDOPackage::NVList& conf) {
  std::string out;
  for (std::string::size_type i = 0; i < format.size(); ++i) {
    // A percent sign at the very end has no letter after it and is copied as it is.
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    switch (format[++i]) {
      case 'n':
        out += profile.instance_name.in();
        break;
      case 't':
      case 'm':
        out += profile.type_name.in();
        break;
      case 'v':
        out += profile.version.in();
        break;
      case 'V':
        out += profile.vendor.in();
        break;
      case 'c':
        out += profile.category.in();
        break;
      case 'h':
        out += nvString(conf, "manager.os.hostname");
        break;
      case 'M':
        out += nvString(conf, "manager.name");
        break;
      case 'p':
        out += nvString(conf, "manager.pid");
        break;
      default:
        // An unknown letter is kept without its percent sign, so "%%" gives "%".
        out += format[i];
        break;
    }
  }
  return out;
}

}  // namespace

// Works out the path from the manager's settings and does not ask the naming service whether the
// name is bound there.
std::string componentPath(const ManagerRef& mgr, const RTC::ComponentProfile& profile) {
  SDOPackage::NVList_var conf =
      remote(mgr.label + ": get_configuration", [&] { return mgr.ref->get_configuration(); });
  std::string formats = nvString(conf.in(), "naming.formats");
  // Only the first of several comma-separated formats counts. Without a comma, find gives npos and
  // substr takes the whole text.
  std::string format = formats.substr(0, formats.find(','));
  if (format.empty()) format = "%h.host_cxt/%n.rtc";
  std::string naming = mgr.naming;
  // The service the manager was found through goes first, as its address is known to work from
  // here. The manager's own list comes second, again with its first entry only.
  if (naming.empty()) {
    std::string servers = nvString(conf.in(), "corba.nameservers");
    naming = servers.substr(0, servers.find(','));
    if (naming.empty()) naming = "localhost";
    // An entry without a port gets 2809: "hostA,hostB" becomes "hostA:2809", and an empty setting
    // ends up as "localhost:2809".
    if (naming.find(':') == std::string::npos) naming += ":2809";
  }
  return "/" + naming + "/" + expand(format, profile, conf.in());
}

// Asks each component in turn for its profile, so the cost is one remote call per component until
// the name matches. The caller owns the returned reference, which is nil if no component has that
// name.
RTC::RTObject_ptr findInstance(const ManagerRef& mgr, const std::string& instance) {
  RTC::RTCList_var comps =
      remote(mgr.label + ": get_components", [&] { return mgr.ref->get_components(); });
  for (CORBA::ULong i = 0; i < comps->length(); ++i) {
    try {
      RTC::ComponentProfile_var p = comps[i]->get_component_profile();
      // The list releases its references on return, so the match needs a duplicate.
      if (instance == p->instance_name.in()) return RTC::RTObject::_duplicate(comps[i]);
    } catch (const CORBA::SystemException&) {
      // A component that ends meanwhile is not the one looked for.
    }
  }
  return RTC::RTObject::_nil();
}

bool hasFactory(const ManagerRef& mgr, const std::string& type) {
  RTM::ModuleProfileList_var factories =
      remote(mgr.label + ": get_factory_profiles", [&] { return mgr.ref->get_factory_profiles(); });
  for (CORBA::ULong i = 0; i < factories->length(); ++i) {
    // The type is compared with the factory's implementation_id, and the match is exact.
    if (nvString(factories[i].properties, "implementation_id") == type) return true;
  }
  return false;
}

std::string refusal(const std::string& call, RTC::ReturnCode_t rc) {
  return call + " returned " + returnCodeName(rc);
}

namespace {

// Picks two properties out of each module profile; the keys differ between the loaded and the
// loadable list.
std::vector<ModuleEntry> modules(const RTM::ModuleProfileList& list, const char* name,
                                 const char* detail) {
  std::vector<ModuleEntry> out;
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    out.push_back({nvString(list[i].properties, name), nvString(list[i].properties, detail)});
  }
  // Sorted by name and then by detail, so the output does not depend on the order in which the
  // manager lists its modules.
  std::sort(out.begin(), out.end(), [](const ModuleEntry& a, const ModuleEntry& b) {
    return a.name != b.name ? a.name < b.name : a.detail < b.detail;
  });
  return out;
}

}  // namespace

std::vector<ModuleEntry> loadedModules(const ManagerRef& mgr) {
  RTM::ModuleProfileList_var list =
      remote(mgr.label + ": get_loaded_modules", [&] { return mgr.ref->get_loaded_modules(); });
  // Here the name is the file's path and the detail its init function, while loadableModules gives
  // the file name and its path.
  return modules(list.in(), "file_path", "init_func");
}

std::vector<ModuleEntry> loadableModules(const ManagerRef& mgr) {
  RTM::ModuleProfileList_var list =
      remote(mgr.label + ": get_loadable_modules", [&] { return mgr.ref->get_loadable_modules(); });
  return modules(list.in(), "module_file_name", "module_file_path");
}

std::vector<std::vector<std::pair<std::string, std::string>>> factoryProfiles(
    const ManagerRef& mgr) {
  RTM::ModuleProfileList_var list =
      remote(mgr.label + ": get_factory_profiles", [&] { return mgr.ref->get_factory_profiles(); });
  // Sized up front with one entry per factory, so a factory without properties still shows up as
  // an empty list.
  std::vector<std::vector<std::pair<std::string, std::string>>> out(list->length());
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    const SDOPackage::NVList& p = list[i].properties;
    for (CORBA::ULong k = 0; k < p.length(); ++k) {
      out[i].emplace_back(p[k].name.in(), anyText(p[k].value));
    }
  }
  return out;
}

std::vector<ComponentEntry> componentList(const ManagerRef& mgr) {
  RTC::ComponentProfileList_var list = remote(mgr.label + ": get_component_profiles",
                                              [&] { return mgr.ref->get_component_profiles(); });
  std::vector<ComponentEntry> out;
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    out.push_back({list[i].instance_name.in(), list[i].type_name.in()});
  }
  return out;
}

// Returns the name the manager gives itself, which can differ from the label it was addressed by.
std::string managerName(const ManagerRef& mgr) {
  RTM::ManagerProfile_var profile =
      remote(mgr.label + ": get_profile", [&] { return mgr.ref->get_profile(); });
  return nvString(profile->properties, "instance_name");
}

std::vector<ManagerRef> slaveManagers(CORBA::ORB_ptr orb, const ManagerRef& mgr) {
  RTM::ManagerList_var slaves =
      remote(mgr.label + ": get_slave_managers", [&] { return mgr.ref->get_slave_managers(); });
  std::vector<ManagerRef> out;
  for (CORBA::ULong i = 0; i < slaves->length(); ++i) {
    ManagerRef slave;
    // The list owns its references, so each slave kept beyond this function needs a duplicate.
    slave.ref = RTM::Manager::_duplicate(slaves[i]);
    CORBA::String_var ior = orb->object_to_string(slaves[i]);
    // A slave comes without a naming path, so its stringified reference serves as the label. It
    // starts with "IOR:", a form that resolveManager accepts again.
    slave.label = ior.in();
    // The parent's naming service is passed on, so componentPath gives paths on the same service
    // for a slave's components.
    slave.naming = mgr.naming;
    out.push_back(slave);
  }
  return out;
}

void loadModule(const ManagerRef& mgr, const std::string& file, const std::string& init) {
  RTC::ReturnCode_t rc = remote(mgr.label + ": load_module",
                                [&] { return mgr.ref->load_module(file.c_str(), init.c_str()); });
  // This code has its own message, so it must be tested before the general check below, which
  // would catch it too.
  if (rc == RTC::BAD_PARAMETER) {
    throw Failure(mgr.label + ": cannot load " + file +
                  ": not found in the manager's module load path (the name must be relative, "
                  "without '..'); " +
                  refusal("load_module", rc));
  }
  if (rc != RTC::RTC_OK) {
    // An empty init name is passed on to the manager as it is; only the wording of the message
    // changes.
    const std::string what = init.empty() ? "its init function" : "init function " + init;
    throw Failure(mgr.label + ": cannot load " + file + ": the module cannot be opened or has no " +
                  what + "; " + refusal("load_module", rc));
  }
}

void unloadModule(const ManagerRef& mgr, const std::string& file) {
  RTC::ReturnCode_t rc =
      remote(mgr.label + ": unload_module", [&] { return mgr.ref->unload_module(file.c_str()); });
  // Tested before the general case because the remedy differs: the module is loaded but still in
  // use.
  if (rc == RTC::PRECONDITION_NOT_MET) {
    throw Failure(mgr.label + ": " + file +
                  " still has components (delete them first: rtc mgr <manager> components lists "
                  "them); " +
                  refusal("unload_module", rc));
  }
  if (rc != RTC::RTC_OK) {
    throw Failure(mgr.label + ": " + file + " is not a loaded module; " +
                  refusal("unload_module", rc));
  }
}

std::string createComponent(const ManagerRef& mgr, const std::string& spec) {
  // Failure shows as a nil reference and not as a return code, so the message can only list the
  // possible causes.
  RTC::RTObject_var comp = remote(mgr.label + ": create_component",
                                  [&] { return mgr.ref->create_component(spec.c_str()); });
  if (CORBA::is_nil(comp)) {
    throw Failure(mgr.label + ": no component made for '" + spec +
                  "' (no factory of that type and no module of that name in the load path, "
                  "an instance name that is taken or not allowed, or the component did not "
                  "initialize: the manager's standard error says which)");
  }
  // The path is built from the profile that the new component reports, not from the spec, so it
  // carries the instance name actually in use.
  RTC::ComponentProfile_var profile = remote("the new component: get_component_profile",
                                             [&] { return comp->get_component_profile(); });
  return componentPath(mgr, profile.in());
}

void deleteComponent(const ManagerRef& mgr, const std::string& instance) {
  RTC::ReturnCode_t rc = remote(mgr.label + ": delete_component",
                                [&] { return mgr.ref->delete_component(instance.c_str()); });
  if (rc != RTC::RTC_OK) {
    throw Failure(mgr.label + " has no component '" + instance + "'; " +
                  refusal("delete_component", rc));
  }
}

}  // namespace peer
