#include "manager.h"

#include <iostream>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/naming.h>
#include <peer/nv.h>

namespace rtctool {

ManagerRef resolveManager(CORBA::ORB_ptr orb, const std::string& text) {
  ManagerRef mgr;
  mgr.label = text;
  CORBA::Object_var obj;
  if (text.compare(0, 9, "corbaloc:") == 0 || text.compare(0, 4, "IOR:") == 0) {
    try {
      obj = orb->string_to_object(text.c_str());
    } catch (const CORBA::BAD_PARAM&) {
      throw peer::Failure("'" + text + "' is not a valid object reference");
    }
  } else {
    peer::RtPath path = peer::parsePath(text);
    if (path.name.empty()) throw peer::Failure(text + " names a naming service, not a manager");
    obj = peer::resolvePath(orb, path);
    mgr.naming = path.address();
  }
  mgr.ref = peer::remote(text, [&] { return RTM::Manager::_narrow(obj); });
  if (CORBA::is_nil(mgr.ref)) throw peer::Failure(text + " is not a manager");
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
        out += peer::nvString(conf, "manager.os.hostname");
        break;
      case 'M':
        out += peer::nvString(conf, "manager.name");
        break;
      case 'p':
        out += peer::nvString(conf, "manager.pid");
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
      peer::remote(mgr.label + ": get_configuration", [&] { return mgr.ref->get_configuration(); });
  std::string formats = peer::nvString(conf.in(), "naming.formats");
  std::string format = formats.substr(0, formats.find(','));
  if (format.empty()) format = "%h.host_cxt/%n.rtc";
  std::string naming = mgr.naming;
  if (naming.empty()) {
    std::string servers = peer::nvString(conf.in(), "corba.nameservers");
    naming = servers.substr(0, servers.find(','));
    if (naming.empty()) naming = "localhost";
    if (naming.find(':') == std::string::npos) naming += ":2809";
  }
  return "/" + naming + "/" + expand(format, profile, conf.in());
}

std::string refusal(const std::string& call, RTC::ReturnCode_t rc) {
  return call + " returned " + peer::returnCodeName(rc);
}

void printManager(const ManagerRef& mgr) {
  bool master = peer::remote(mgr.label + ": is_master", [&] { return mgr.ref->is_master(); });
  RTM::ManagerProfile_var profile =
      peer::remote(mgr.label + ": get_profile", [&] { return mgr.ref->get_profile(); });
  RTC::ComponentProfileList_var comps = peer::remote(
      mgr.label + ": get_component_profiles", [&] { return mgr.ref->get_component_profiles(); });
  RTM::ManagerList_var slaves = peer::remote(mgr.label + ": get_slave_managers",
                                             [&] { return mgr.ref->get_slave_managers(); });
  std::cout << peer::nvString(profile->properties, "instance_name") << '\n'
            << "  Master:     " << (master ? "yes" : "no") << '\n'
            << "  Slaves:     " << slaves->length() << '\n'
            << "  Components:";
  if (comps->length() == 0) std::cout << " none";
  std::cout << '\n';
  for (CORBA::ULong i = 0; i < comps->length(); ++i) {
    std::cout << "    " << comps[i].instance_name.in() << " (" << comps[i].type_name.in() << ")\n";
  }
  std::cout << "  Profile:\n";
  for (CORBA::ULong i = 0; i < profile->properties.length(); ++i) {
    std::cout << "    " << profile->properties[i].name.in() << ": "
              << peer::anyText(profile->properties[i].value) << '\n';
  }
  std::cout.flush();
}

}  // namespace rtctool
