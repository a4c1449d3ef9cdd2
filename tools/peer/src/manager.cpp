#include <peer/manager.h>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/naming.h>
#include <peer/nv.h>

namespace peer {

ManagerRef resolveManager(CORBA::ORB_ptr orb, const std::string& text) {
  ManagerRef mgr;
  mgr.label = text;
  CORBA::Object_var obj;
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
    mgr.naming = path.address();
  }
  mgr.ref = remote(text, [&] { return RTM::Manager::_narrow(obj); });
  if (CORBA::is_nil(mgr.ref)) throw Failure(text + " is not a manager");
  return mgr;
}

namespace {

std::string expand(const std::string& format, const RTC::ComponentProfile& profile,
                   const SDOPackage::NVList& conf) {
  std::string out;
  for (std::string::size_type i = 0; i < format.size(); ++i) {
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
        out += format[i];
        break;
    }
  }
  return out;
}

}  // namespace

std::string componentPath(const ManagerRef& mgr, const RTC::ComponentProfile& profile) {
  SDOPackage::NVList_var conf =
      remote(mgr.label + ": get_configuration", [&] { return mgr.ref->get_configuration(); });
  std::string formats = nvString(conf.in(), "naming.formats");
  std::string format = formats.substr(0, formats.find(','));
  if (format.empty()) format = "%h.host_cxt/%n.rtc";
  std::string naming = mgr.naming;
  if (naming.empty()) {
    std::string servers = nvString(conf.in(), "corba.nameservers");
    naming = servers.substr(0, servers.find(','));
    if (naming.empty()) naming = "localhost";
    if (naming.find(':') == std::string::npos) naming += ":2809";
  }
  return "/" + naming + "/" + expand(format, profile, conf.in());
}

RTC::RTObject_ptr findInstance(const ManagerRef& mgr, const std::string& instance) {
  RTC::RTCList_var comps =
      remote(mgr.label + ": get_components", [&] { return mgr.ref->get_components(); });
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

bool hasFactory(const ManagerRef& mgr, const std::string& type) {
  RTM::ModuleProfileList_var factories =
      remote(mgr.label + ": get_factory_profiles", [&] { return mgr.ref->get_factory_profiles(); });
  for (CORBA::ULong i = 0; i < factories->length(); ++i) {
    if (nvString(factories[i].properties, "implementation_id") == type) return true;
  }
  return false;
}

}  // namespace peer
