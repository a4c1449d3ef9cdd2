// save: the running components as a system file.
#include <algorithm>
#include <cstdlib>

#include <rtm/idl/SDOPackageSkel.h>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/nv.h>
#include <peer/system.h>

namespace peer {

// Works in two passes: the first reads each component and gathers the ports of all of them, the
// second turns connectors into connections. The split is needed because a connector can be placed
// only once both its ports are known. A Failure from any call ends the save without a partial
// file.
SystemFile save(CORBA::ORB_ptr orb, const std::vector<std::string>& paths,
                const std::string& label) {
  SystemFile system;
  system.label = label;
  struct PortEntry {
    RTC::PortService_var ref;
    std::string component;
    std::string port;
    bool out;
  };
  std::vector<PortEntry> ports;
  std::vector<RTC::ComponentProfile_var> profiles;
  for (const std::string& text : paths) {
    RtPath path = parsePath(text);
    RTC::RTObject_var comp = resolveComponent(orb, path);
    RTC::ComponentProfile_var profile =
        remote(text + ": get_component_profile", [&] { return comp->get_component_profile(); });
    SystemComponent c;
    c.name = profile->instance_name.in();
    // Connections and the activation list refer to components by instance name, so a second path
    // yielding a name already held is refused, even if the paths differ.
    if (system.find(c.name) != nullptr) throw Failure(text + " is named twice");
    c.path = text;
    SDOPackage::Configuration_var config =
        remote(text + ": get_configuration", [&] { return comp->get_configuration(); });
    if (!CORBA::is_nil(config)) {
      SDOPackage::ConfigurationSetList_var sets = remote(
          text + ": get_configuration_sets", [&] { return config->get_configuration_sets(); });
      for (CORBA::ULong i = 0; i < sets->length(); ++i) {
        Settings values;
        for (CORBA::ULong p = 0; p < sets[i].configuration_data.length(); ++p) {
          values.emplace_back(sets[i].configuration_data[p].name.in(),
                              anyText(sets[i].configuration_data[p].value));
        }
        c.sets.emplace_back(sets[i].id.in(), values);
      }
      // A component without sets still names "default" as its active set;
      // the file names only an active set that it also holds.
      const std::string active = remote(text + ": get_active_configuration_set",
                                        [&] { return activeConfigurationSet(config); });
      for (const auto& set : c.sets) {
        if (set.first == active) c.activeSet = active;
      }
    }
    for (CORBA::ULong i = 0; i < profile->port_profiles.length(); ++i) {
      const RTC::PortProfile& p = profile->port_profiles[i];
      // The profile keeps its own reference to the port, so the entry takes a duplicate that it
      // can release itself.
      ports.push_back({RTC::PortService::_duplicate(p.port_ref), c.name, shortPortName(p.name.in()),
                       nvString(p.properties, "port.port_type") == "DataOutPort"});
    }
    RTC::ExecutionContext_var ec = ownedContext(comp, 0, path);
    if (remote(text + ": get_component_state", [&] { return ec->get_component_state(comp); }) ==
        RTC::ACTIVE_STATE) {
      system.activation.push_back(c.name);
    }
    system.components.push_back(c);
    profiles.push_back(profile);
  }
  auto entryOf = [&](RTC::PortService_ptr port) -> const PortEntry* {
    for (const PortEntry& e : ports) {
      // Two references to one port need not be the same pointer, so the ORB is asked whether they
      // are equivalent. A port of a component outside the given paths yields nullptr.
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
        // A connector is listed by both ports it joins, so its id is remembered and the second
        // sighting skipped. Connectors that do not join exactly two ports have no form in the
        // file.
        if (con.ports.length() != 2 || std::find(seen.begin(), seen.end(), id) != seen.end()) {
          continue;
        }
        const PortEntry* a = entryOf(con.ports[0]);
        const PortEntry* b = entryOf(con.ports[1]);
        if (a == nullptr || b == nullptr) continue;
        seen.push_back(id);
        // Either port may come first in the connector; the swap makes the output port the source.
        // If neither or both are outputs, the order stays.
        if (b->out && !a->out) std::swap(a, b);
        SystemConnection c;
        c.name = con.name.in();
        c.from = a->component;
        c.fromPort = a->port;
        c.to = b->component;
        c.toPort = b->port;
        const SDOPackage::NVList& p = con.properties;
        std::string sub = nvString(p, "dataport.subscription_type");
        c.subscription = sub.empty() ? "flush" : sub;
        c.policy = nvString(p, "dataport.publisher.push_policy");
        // Empty text converts to 0 here and for the buffer below, which matches() in up reads as
        // no demand on that property.
        c.rate = std::strtod(nvString(p, "dataport.publisher.push_rate").c_str(), nullptr);
        c.buffer = std::atoi(nvString(p, "dataport.buffer.length").c_str());
        system.connections.push_back(c);
      }
    }
  }
  return system;
}

}  // namespace peer
