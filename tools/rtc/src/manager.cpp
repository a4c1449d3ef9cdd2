/*
 * Queries a manager for its role, profile, components and slaves, then prints them as one indented
 * report. Every query finishes before the first line is written, so a manager that fails halfway
 * leaves no partial report on standard output.
 */
#include "manager.h"

#include <iostream>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/naming.h>
#include <peer/nv.h>

namespace rtctool {

void printManager(const ManagerRef& mgr) {
  bool master = peer::remote(mgr.label + ": is_master", [&] { return mgr.ref->is_master(); });
  RTM::ManagerProfile_var profile =
      peer::remote(mgr.label + ": get_profile", [&] { return mgr.ref->get_profile(); });
  RTC::ComponentProfileList_var comps = peer::remote(
      mgr.label + ": get_component_profiles", [&] { return mgr.ref->get_component_profiles(); });
  RTM::ManagerList_var slaves = peer::remote(mgr.label + ": get_slave_managers",
                                             [&] { return mgr.ref->get_slave_managers(); });
  // The heading comes from the profile's properties, which are also listed in full at the end.
  std::cout << peer::nvString(profile->properties, "instance_name") << '\n'
            << "  Master:     " << (master ? "yes" : "no") << '\n'
            << "  Slaves:     " << slaves->length() << '\n'
            << "  Components:";
  // An empty list is shown as "none" on the heading's own line; otherwise each component gets a
  // line below it.
  if (comps->length() == 0) std::cout << " none";
  std::cout << '\n';
  for (CORBA::ULong i = 0; i < comps->length(); ++i) {
    std::cout << "    " << comps[i].instance_name.in() << " (" << comps[i].type_name.in() << ")\n";
  }
  std::cout << "  Profile:\n";
  for (CORBA::ULong i = 0; i < profile->properties.length(); ++i) {
    // Property values are CORBA Anys, so they are turned into text before printing.
    std::cout << "    " << profile->properties[i].name.in() << ": "
              << peer::anyText(profile->properties[i].value) << '\n';
  }
  std::cout.flush();
}

}  // namespace rtctool
