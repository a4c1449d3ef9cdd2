/*
 * Serves a component's configuration and SDO profiles to CORBA clients. Calls about parameters and
 * configuration sets are converted between CORBA name-value lists and coil::Properties and passed
 * on to m_configsets. The device profile, service profiles and organizations are stored here
 * instead, under m_mutex. Unusable arguments are answered with SDO exceptions. The getters in
 * mixed case return copies for use inside the process, as RTObject_impl does.
 */
#include <rtm/SdoConfiguration.h>

#include <rtm/NVUtil.h>

namespace SDOPackage {

namespace {

void toConfigurationSet(const coil::Properties& set, ConfigurationSet& out) {
  // The name of the root node carries the id, the reverse of what toProperties() does.
  out.id = CORBA::string_dup(set.name.c_str());
  out.description = CORBA::string_dup("");
  NVUtil::copyFromProperties(out.configuration_data, set);
}

// False when an entry of the list does not hold a string.
bool toProperties(const ConfigurationSet& set, coil::Properties& out) {
  out = coil::Properties(static_cast<const char*>(set.id));
  for (CORBA::ULong i = 0; i < set.configuration_data.length(); ++i) {
    const char* value = 0;
    // The extraction fails for any type but a string, and the pointer it yields still belongs to
    // the Any. On false, out may hold the entries read so far, so callers must discard it.
    if (!(set.configuration_data[i].value >>= value)) {
      return false;
    }
    out.setProperty(static_cast<const char*>(set.configuration_data[i].name), value);
  }
  return true;
}

bool isEmpty(const char* id) { return id == 0 || *id == 0; }

}  // namespace

Configuration_impl::Configuration_impl(RTC::ConfigAdmin& configsets, PortableServer::POA_ptr poa)
    : m_configsets(configsets) {
  // The servant registers itself, so its reference is ready as soon as the constructor returns.
  PortableServer::ObjectId_var id = poa->activate_object(this);
  CORBA::Object_var obj = poa->id_to_reference(id);
  m_objref = SDOPackage::Configuration::_narrow(obj);
}

Configuration_impl::~Configuration_impl() {}

// Not duplicated; RTObject_impl::init() duplicates it to keep one of its own.
Configuration_ptr Configuration_impl::getObjRef() { return m_objref; }

CORBA::Boolean Configuration_impl::set_device_profile(const DeviceProfile& dProfile) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_deviceProfile = dProfile;
  return true;
}

CORBA::Boolean Configuration_impl::add_service_profile(const ServiceProfile& sProfile) {
  if (isEmpty(sProfile.id)) {
    throw InvalidParameter("add_service_profile: the profile has no id");
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  for (CORBA::ULong i = 0; i < m_serviceProfiles.length(); ++i) {
    // An existing id is replaced in place: with profiles a and b, adding b again keeps the length
    // at 2.
    if (std::string(m_serviceProfiles[i].id) == static_cast<const char*>(sProfile.id)) {
      m_serviceProfiles[i] = sProfile;
      return true;
    }
  }
  CORBA::ULong n = m_serviceProfiles.length();
  m_serviceProfiles.length(n + 1);
  m_serviceProfiles[n] = sProfile;
  return true;
}

CORBA::Boolean Configuration_impl::add_organization(Organization_ptr organization_object) {
  if (CORBA::is_nil(organization_object)) {
    throw InvalidParameter("add_organization: nil organization");
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  CORBA::ULong n = m_organizations.length();
  m_organizations.length(n + 1);
  // The argument still belongs to the caller, so the list stores a duplicate.
  m_organizations[n] = Organization::_duplicate(organization_object);
  return true;
}

CORBA::Boolean Configuration_impl::remove_service_profile(const char* id) {
  if (isEmpty(id)) {
    throw InvalidParameter("remove_service_profile: empty id");
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  CORBA::ULong n = m_serviceProfiles.length();
  for (CORBA::ULong i = 0; i < n; ++i) {
    if (std::string(m_serviceProfiles[i].id) == id) {
      // Closes the gap and then drops the last element: removing a from a, b, c gives b, c, c and
      // then b, c.
      for (CORBA::ULong j = i + 1; j < n; ++j) {
        m_serviceProfiles[j - 1] = m_serviceProfiles[j];
      }
      m_serviceProfiles.length(n - 1);
      return true;
    }
  }
  return false;
}

CORBA::Boolean Configuration_impl::remove_organization(const char* organization_id) {
  if (isEmpty(organization_id)) {
    throw InvalidParameter("remove_organization: empty id");
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  CORBA::ULong n = m_organizations.length();
  for (CORBA::ULong i = 0; i < n; ++i) {
    try {
      // The id is asked of the organization object itself, as the list keeps only references. The
      // _var frees the returned string.
      CORBA::String_var id = m_organizations[i]->get_organization_id();
      if (std::string(id.in()) != organization_id) {
        continue;
      }
    } catch (...) {
      // An organization that fails to answer cannot be matched, so the search moves on instead of
      // failing the whole call.
      continue;
    }
    for (CORBA::ULong j = i + 1; j < n; ++j) {
      m_organizations[j - 1] = m_organizations[j];
    }
    m_organizations.length(n - 1);
    // Ends the search at the first match.
    return true;
  }
  return false;
}

ParameterList* Configuration_impl::get_configuration_parameters() {
  std::vector<std::string> names = m_configsets.getParameterNames();
  ParameterList_var params = new ParameterList();
  params->length(static_cast<CORBA::ULong>(names.size()));
  for (CORBA::ULong i = 0; i < names.size(); ++i) {
    params[i].name = CORBA::string_dup(names[i].c_str());
    // Each parameter is declared as a string, which agrees with set_configuration_parameter()
    // accepting only strings.
    params[i].type = CORBA::TypeCode::_duplicate(CORBA::_tc_string);
    // Selects the enumeration branch of the union, with an empty list of values.
    params[i].allowed_values.allowed_enum(EnumerationType());
  }
  return params._retn();
}

NVList* Configuration_impl::get_configuration_parameter_values() {
  NVList_var values = new NVList();
  coil::Properties set;
  // With no active set the result is an empty list, whereas get_active_configuration_set() throws
  // NotAvailable.
  if (m_configsets.getActiveConfigurationSet(set)) {
    NVUtil::copyFromProperties(values.inout(), set);
  }
  return values._retn();
}

CORBA::Any* Configuration_impl::get_configuration_parameter_value(const char* name) {
  if (isEmpty(name)) {
    throw InvalidParameter("get_configuration_parameter_value: empty name");
  }
  std::string value;
  // An unknown name raises InvalidParameter, just as an empty one does.
  if (!m_configsets.getParameter(name, value)) {
    throw InvalidParameter("get_configuration_parameter_value: no such parameter");
  }
  CORBA::Any_var any = new CORBA::Any();
  // Inserting a const char* copies the text, so the Any outlives the local value.
  any.inout() <<= value.c_str();
  return any._retn();
}

CORBA::Boolean Configuration_impl::set_configuration_parameter(const char* name,
                                                               const CORBA::Any& value) {
  const char* text = 0;
  // A number in the Any is refused, not converted: 5 has to arrive as the string "5".
  if (isEmpty(name) || !(value >>= text)) {
    throw InvalidParameter("set_configuration_parameter: needs a name and a string value");
  }
  return m_configsets.setParameter(name, text);
}

ConfigurationSetList* Configuration_impl::get_configuration_sets() {
  // The sets come back by value, so the list is built from a snapshot.
  std::vector<coil::Properties> sets = m_configsets.getConfigurationSets();
  ConfigurationSetList_var list = new ConfigurationSetList();
  list->length(static_cast<CORBA::ULong>(sets.size()));
  for (CORBA::ULong i = 0; i < sets.size(); ++i) {
    toConfigurationSet(sets[i], list[i]);
  }
  return list._retn();
}

ConfigurationSet* Configuration_impl::get_configuration_set(const char* config_id) {
  coil::Properties set;
  // An empty id and an unknown one both end in InternalError, unlike activate_configuration_set(),
  // which throws InvalidParameter.
  if (isEmpty(config_id) || !m_configsets.getConfigurationSet(config_id, set)) {
    throw InternalError("get_configuration_set: no such configuration set");
  }
  ConfigurationSet_var result = new ConfigurationSet();
  toConfigurationSet(set, result.inout());
  return result._retn();
}

CORBA::Boolean Configuration_impl::set_configuration_set_values(
    const ConfigurationSet& configuration_set) {
  coil::Properties set;
  // The id is tested first, so toProperties() is not given a set without one. One entry that is
  // not a string rejects the whole set before m_configsets is touched.
  if (isEmpty(configuration_set.id) || !toProperties(configuration_set, set)) {
    throw InvalidParameter("set_configuration_set_values: needs an id and string values");
  }
  return m_configsets.setConfigurationSetValues(set);
}

ConfigurationSet* Configuration_impl::get_active_configuration_set() {
  coil::Properties set;
  // set is filled only on success, so a failed lookup must not reach the conversion below.
  if (!m_configsets.getActiveConfigurationSet(set)) {
    throw NotAvailable("get_active_configuration_set: no configuration set is active");
  }
  ConfigurationSet_var result = new ConfigurationSet();
  toConfigurationSet(set, result.inout());
  return result._retn();
}

CORBA::Boolean Configuration_impl::add_configuration_set(
    const ConfigurationSet& configuration_set) {
  coil::Properties set;
  if (isEmpty(configuration_set.id) || !toProperties(configuration_set, set)) {
    throw InvalidParameter("add_configuration_set: needs an id and string values");
  }
  // The exception covers malformed input; whether the set was added is told by the returned value.
  return m_configsets.addConfigurationSet(set);
}

CORBA::Boolean Configuration_impl::remove_configuration_set(const char* config_id) {
  if (isEmpty(config_id)) {
    throw InvalidParameter("remove_configuration_set: empty id");
  }
  return m_configsets.removeConfigurationSet(config_id);
}

CORBA::Boolean Configuration_impl::activate_configuration_set(const char* config_id) {
  // An unknown set raises an exception instead of returning false, so a normal return is always
  // true.
  if (isEmpty(config_id) || !m_configsets.activateConfigurationSet(config_id)) {
    throw InvalidParameter("activate_configuration_set: no such configuration set");
  }
  return true;
}

DeviceProfile Configuration_impl::getDeviceProfile() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The copy is made before the lock is released, so the caller never sees a profile half
  // replaced.
  return m_deviceProfile;
}

ServiceProfileList Configuration_impl::getServiceProfiles() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_serviceProfiles;
}

bool Configuration_impl::getServiceProfile(const char* id, ServiceProfile& profile) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (CORBA::ULong i = 0; i < m_serviceProfiles.length(); ++i) {
    // A null id matches nothing. On false the caller's profile is left untouched, and
    // RTObject_impl turns that into InvalidParameter.
    if (id != 0 && std::string(m_serviceProfiles[i].id) == id) {
      profile = m_serviceProfiles[i];
      return true;
    }
  }
  return false;
}

OrganizationList Configuration_impl::getOrganizations() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Copying the sequence duplicates its references, so the result stays usable after an
  // organization is removed here.
  return m_organizations;
}

}  // namespace SDOPackage
