// The SDO Configuration servant of a component (what get_configuration()
// hands out). Through it a remote peer lists the configuration sets and the
// bound parameters, changes values, adds and removes sets and activates one;
// every value travels as a string inside the Any. Changes land in the
// component's ConfigAdmin and take effect at the component's next
// configuration point. The servant also keeps the SDO device profile,
// service profiles and organizations that peers may register.
//
// Errors follow the SDO interface: an empty id or a non-string value raises
// InvalidParameter; an unknown set id given to get_configuration_set raises
// InternalError; activating an unknown set raises InvalidParameter;
// get_active_configuration_set raises NotAvailable when no set is active.
#ifndef RTM_SDOCONFIGURATION_H
#define RTM_SDOCONFIGURATION_H

#include <mutex>

#include <rtm/RTC.h>
#include <rtm/ConfigAdmin.h>

namespace SDOPackage {

class Configuration_impl : public virtual POA_SDOPackage::Configuration,
                           public virtual PortableServer::RefCountServantBase {
 public:
  // Activates the servant in poa.
  Configuration_impl(RTC::ConfigAdmin& configsets, PortableServer::POA_ptr poa);
  virtual ~Configuration_impl();

  virtual CORBA::Boolean set_device_profile(const DeviceProfile& dProfile);
  virtual CORBA::Boolean add_service_profile(const ServiceProfile& sProfile);
  virtual CORBA::Boolean add_organization(Organization_ptr organization_object);
  virtual CORBA::Boolean remove_service_profile(const char* id);
  virtual CORBA::Boolean remove_organization(const char* organization_id);
  virtual ParameterList* get_configuration_parameters();
  virtual NVList* get_configuration_parameter_values();
  virtual CORBA::Any* get_configuration_parameter_value(const char* name);
  virtual CORBA::Boolean set_configuration_parameter(const char* name, const CORBA::Any& value);
  virtual ConfigurationSetList* get_configuration_sets();
  virtual ConfigurationSet* get_configuration_set(const char* config_id);
  virtual CORBA::Boolean set_configuration_set_values(const ConfigurationSet& configuration_set);
  virtual ConfigurationSet* get_active_configuration_set();
  virtual CORBA::Boolean add_configuration_set(const ConfigurationSet& configuration_set);
  virtual CORBA::Boolean remove_configuration_set(const char* config_id);
  virtual CORBA::Boolean activate_configuration_set(const char* config_id);

  // For the owning component's SDO operations.
  Configuration_ptr getObjRef();
  DeviceProfile getDeviceProfile();
  ServiceProfileList getServiceProfiles();
  // False when no service profile has that id.
  bool getServiceProfile(const char* id, ServiceProfile& profile);
  OrganizationList getOrganizations();

 private:
  Configuration_impl(const Configuration_impl&);
  Configuration_impl& operator=(const Configuration_impl&);

  RTC::ConfigAdmin& m_configsets;
  Configuration_var m_objref;
  std::mutex m_mutex;
  DeviceProfile m_deviceProfile;
  ServiceProfileList m_serviceProfiles;
  OrganizationList m_organizations;
};

}  // namespace SDOPackage

#endif
