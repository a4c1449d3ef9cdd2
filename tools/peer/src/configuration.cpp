/*
 * Reads and changes the configuration sets of one component over its SDO configuration interface.
 * The constructor fetches that interface once and the methods reuse it, so an object that exists
 * holds a non-nil reference. Remote calls go through sdo, which turns SDO exceptions into a
 * Failure that names the call. Changing a value is a read, modify, write cycle: findSet copies the
 * whole set, setValue edits the copy and sends it back. Nothing is cached, so each method sees the
 * component's state at the time of its call.
 */
#include <peer/configuration.h>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/nv.h>

namespace peer {

namespace {

// The SDO exceptions carry a description; a Failure should show it.
template <class Call>
auto sdo(const std::string& what, Call&& call) -> decltype(call()) {
  // The call's result is returned as it is, whether a bool, a string or a pointer, so ownership of
  // a returned pointer passes on to the caller of sdo.
  try {
    return remote(what, call);
  } catch (const SDOPackage::InvalidParameter& e) {
    throw Failure(what + ": invalid parameter (" + std::string(e.description.in()) + ")");
  } catch (const SDOPackage::NotAvailable& e) {
    throw Failure(what + ": not available (" + std::string(e.description.in()) + ")");
  } catch (const SDOPackage::InternalError& e) {
    throw Failure(what + ": internal error (" + std::string(e.description.in()) + ")");
  } catch (const SDOPackage::InterfaceNotImplemented& e) {
    throw Failure(what + ": not implemented (" + std::string(e.description.in()) + ")");
  }
}

// Joins the ids for failure messages, for instance "default, fast", or "none" for an empty list.
std::string setNames(const SDOPackage::ConfigurationSetList& sets) {
  std::string names;
  for (CORBA::ULong i = 0; i < sets.length(); ++i) {
    names += (i == 0 ? "" : ", ") + std::string(sets[i].id.in());
  }
  return names.empty() ? "none" : names;
}

}  // namespace

Configuration::Configuration(RTC::RTObject_ptr component, const std::string& label)
    : label_(label) {
  config_ = sdo(label_ + ": get_configuration", [&] { return component->get_configuration(); });
  if (CORBA::is_nil(config_)) throw Failure(label_ + " has no configuration interface");
}

std::vector<ConfigurationSet> Configuration::sets() {
  SDOPackage::ConfigurationSetList_var list =
      sdo(label_ + ": get_configuration_sets", [&] { return config_->get_configuration_sets(); });
  std::vector<ConfigurationSet> out;
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    const SDOPackage::ConfigurationSet& set = list[i];
    ConfigurationSet s;
    s.id = set.id.in();
    for (CORBA::ULong p = 0; p < set.configuration_data.length(); ++p) {
      s.parameters.emplace_back(set.configuration_data[p].name.in(),
                                anyText(set.configuration_data[p].value));
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::string Configuration::activeSet() {
  return sdo(label_ + ": get_active_configuration_set",
             [&] { return activeConfigurationSet(config_); });
}

SDOPackage::ConfigurationSet* Configuration::findSet(const std::string& id) {
  // The list is freed when this method returns, so the match is handed out as a deep copy. The
  // caller owns that copy and must hold it in a _var or delete it.
  SDOPackage::ConfigurationSetList_var sets =
      sdo(label_ + ": get_configuration_sets", [&] { return config_->get_configuration_sets(); });
  for (CORBA::ULong i = 0; i < sets->length(); ++i) {
    if (id == sets[i].id.in()) return new SDOPackage::ConfigurationSet(sets[i]);
  }
  throw Failure(label_ + " has no configuration set '" + id +
                "' (its sets: " + setNames(sets.in()) + ")");
}

void Configuration::setValue(const std::string& set, const std::string& param,
                             const std::string& value) {
  const std::string active = activeSet();
  // An empty set name means the active set, or "default" when no set is active.
  const std::string id = set.empty() ? (active.empty() ? "default" : active) : set;
  SDOPackage::ConfigurationSet_var target = findSet(id);
  std::string params;
  bool found = false;
  // The loop goes on after a match because it also gathers the parameter names for the failure
  // text below.
  for (CORBA::ULong p = 0; p < target->configuration_data.length(); ++p) {
    if (param == target->configuration_data[p].name.in()) found = true;
    params += (p == 0 ? "" : ", ") + std::string(target->configuration_data[p].name.in());
  }
  if (!found) {
    throw Failure("configuration set '" + id + "' of " + label_ + " has no parameter '" + param +
                  "' (its parameters: " + (params.empty() ? "none" : params) + ")");
  }
  // This edits the local copy; the component sees the value when the whole set is sent in the next
  // call.
  nvSet(target->configuration_data, param.c_str(), value);
  bool done = sdo(label_ + ": set_configuration_set_values",
                  [&] { return config_->set_configuration_set_values(target.in()); });
  if (!done) throw Failure(label_ + " refused the new value of '" + param + "'");
  // Only a change to the active set is activated again. With "fast" active, a change to "slow" is
  // just stored. With no active set, id is "default" but active is empty, so nothing is activated
  // either.
  if (id == active) {
    bool applied = sdo(label_ + ": activate_configuration_set",
                       [&] { return config_->activate_configuration_set(id.c_str()); });
    if (!applied) throw Failure(label_ + " did not apply configuration set '" + id + "'");
  }
}

void Configuration::activate(const std::string& set) {
  // Looking the set up first gives an unknown id a failure that lists the existing sets.
  SDOPackage::ConfigurationSet_var target = findSet(set);
  bool done = sdo(label_ + ": activate_configuration_set",
                  [&] { return config_->activate_configuration_set(target->id.in()); });
  if (!done) throw Failure(label_ + " did not activate configuration set '" + set + "'");
}

}  // namespace peer
