// cat: a component's profile. The six names, the state in each owned
// execution context, the profile's properties, and each port with its
// properties and its connections (connector name and id, the ports it joins
// and its properties). For a manager (a name of kind "mgr"): whether it is
// a master, its slaves, its components and its profile.
#include <iostream>
#include <memory>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/numbers.h>
#include <peer/nv.h>

#include "manager.h"
#include "orb.h"
#include "verbs.h"

namespace rtctool {

namespace {

void printProperties(const SDOPackage::NVList& list, const std::string& indent) {
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    std::cout << indent << list[i].name.in() << ": " << peer::anyText(list[i].value) << '\n';
  }
}

// Asks the port itself, since a connector profile holds only references. A joined port may belong
// to another component that no longer answers, so a CORBA failure becomes text in angle brackets
// and the rest of the listing goes on.
std::string portName(RTC::PortService_ptr port) {
  try {
    RTC::PortProfile_var profile = port->get_port_profile();
    return profile->name.in();
  } catch (const CORBA::SystemException& e) {
    return "<" + peer::describe(e) + ">";
  }
}

// Failing to get the list ends the command, but a context that fails to answer only has the error
// printed on its own line, and the loop goes on to the next.
void printContexts(RTC::RTObject_ptr component, const peer::RtPath& path) {
  RTC::ExecutionContextList_var contexts = peer::remote(
      path.text + ": get_owned_contexts", [&] { return component->get_owned_contexts(); });
  for (CORBA::ULong i = 0; i < contexts->length(); ++i) {
    std::cout << "  Execution context " << i << ": ";
    try {
      // A _ptr does not own its reference; contexts keeps it alive during the loop.
      RTC::ExecutionContext_ptr ec = contexts[i];
      std::cout << peer::stateName(ec->get_component_state(component)) << ", "
                << peer::formatShortest(ec->get_rate()) << " Hz\n";
    } catch (const CORBA::SystemException& e) {
      std::cout << peer::describe(e) << '\n';
    }
  }
}

// Works from the profile already fetched, so the only remote calls here are those that portName
// makes for the connectors' ports.
void printPort(const RTC::PortProfile& port) {
  // An empty type prints as the plain word Port.
  std::string type = peer::nvString(port.properties, "port.port_type");
  std::cout << "  " << (type.empty() ? "Port" : type) << ": " << peer::shortPortName(port.name.in())
            << '\n';
  printProperties(port.properties, "    ");
  for (CORBA::ULong c = 0; c < port.connector_profiles.length(); ++c) {
    const RTC::ConnectorProfile& connector = port.connector_profiles[c];
    std::cout << "    Connector " << connector.name.in() << " (id " << connector.connector_id.in()
              << ")\n      Ports:";
    for (CORBA::ULong p = 0; p < connector.ports.length(); ++p) {
      std::cout << (p == 0 ? " " : ", ") << portName(connector.ports[p]);
    }
    std::cout << '\n';
    printProperties(connector.properties, "      ");
  }
}

void runCat(const Globals& g, const std::string& pathText) {
  peer::RtPath path = peer::parsePath(pathText);
  Orb orb(g.endpoint);
  // Calling back() on an empty name would be undefined, so emptiness is tested first. Only the
  // last part's kind decides: a path ending in x.mgr goes to printManager and never reaches the
  // component code.
  if (!path.name.empty() && path.name.back().kind == "mgr") {
    printManager(resolveManager(orb.orb(), pathText));
    return;
  }
  // Declared after orb, so it is destroyed before it.
  peer::Component component(orb.orb(), path);
  // This one profile supplies the names, properties and ports printed below, while the execution
  // contexts are asked for separately.
  RTC::ComponentProfile_var profile = component.profile();
  std::cout << profile->instance_name.in() << '\n'
            << "  Type name:   " << profile->type_name.in() << '\n'
            << "  Description: " << profile->description.in() << '\n'
            << "  Version:     " << profile->version.in() << '\n'
            << "  Vendor:      " << profile->vendor.in() << '\n'
            << "  Category:    " << profile->category.in() << '\n';
  printContexts(component.ref(), path);
  if (profile->properties.length() > 0) {
    std::cout << "  Properties:\n";
    printProperties(profile->properties, "    ");
  }
  for (CORBA::ULong i = 0; i < profile->port_profiles.length(); ++i) {
    printPort(profile->port_profiles[i]);
  }
  std::cout.flush();
}

}  // namespace

void addCat(CLI::App& app, const Globals& globals) {
  // The callback runs while the command line is parsed, after addCat has returned. The string is
  // therefore shared: the lambda's copy of the pointer keeps alive the string that the option
  // writes to. globals is captured by reference and must outlive the parsing.
  auto path = std::make_shared<std::string>();
  CLI::App* cat = app.add_subcommand(
      "cat", "Show a component's profile, ports and connections, or a manager's profile");
  cat->add_option("path", *path, "Component, e.g. /127.0.0.1:2809/host.host_cxt/Name0.rtc")
      ->required();
  cat->callback([&globals, path] { runCat(globals, *path); });
}

}  // namespace rtctool
