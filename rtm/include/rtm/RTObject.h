// RTObject_impl is the component object: the CORBA servant of
// OpenRTM::DataFlowComponent (hence RTC::RTObject, the SDO interfaces and
// the component actions) that every component class derives from. It holds
// the component's properties and profile, its ports in registration order,
// its configuration sets and bound parameters, and the execution contexts
// it owns (handles 0, 1, ...) or takes part in (handles 1000 + slot).
//
// Life cycle: initialize() creates the context named by
// exec_cxt.periodic.type at exec_cxt.periodic.rate, binds the component to
// it (INACTIVE, handle 0), runs onInitialize, applies the active
// configuration set (configuration.active_config, else "default") and
// starts the context (onStartup). exit() leaves the contexts it joined,
// deactivates the component in its own contexts (onDeactivated), then
// finalize() runs onFinalize, stops the contexts (onShutdown), withdraws
// the ports, the contexts, the SDO configuration and the component from the
// POA and tells the manager, which unbinds its names and destroys it.
// exit() waits for the pass in progress, so a callback must not call it on
// its own component.
//
// The on_* operations wrap the on* callbacks: an exception that escapes a
// callback is caught, one line naming the instance, the callback and the
// error goes to standard error, and the result is RTC_ERROR. The
// configuration points (before onActivated, after onStateUpdate and after
// onError) apply configuration changes that peers made meanwhile.
#ifndef RTM_RTOBJECT_H
#define RTM_RTOBJECT_H

#include <mutex>
#include <string>
#include <vector>

#include <rtm/RTC.h>
#include <rtm/ConfigAdmin.h>
#include <rtm/SystemLogger.h>

namespace SDOPackage {
class Configuration_impl;
}

namespace RTC {

class Manager;
class ExecutionContextBase;
class PortBase;
class InPortBase;
class OutPortBase;

typedef ExecutionContextHandle_t UniqueId;

class RTObject_impl : public virtual POA_OpenRTM::DataFlowComponent,
                      public virtual PortableServer::RefCountServantBase {
 public:
  // Takes the ORB and POA from the manager and activates the servant.
  RTObject_impl(Manager* manager);
  RTObject_impl(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa);
  virtual ~RTObject_impl();

 protected:
  // The component's callbacks; each returns RTC_OK unless overridden.
  virtual ReturnCode_t onInitialize();
  virtual ReturnCode_t onFinalize();
  virtual ReturnCode_t onStartup(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onShutdown(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onActivated(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onDeactivated(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onExecute(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onAborting(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onError(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onReset(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onStateUpdate(RTC::UniqueId exec_handle);
  virtual ReturnCode_t onRateChanged(RTC::UniqueId exec_handle);

 public:
  // RTC::LightweightRTObject
  virtual ReturnCode_t initialize();
  virtual ReturnCode_t finalize();
  virtual ReturnCode_t exit();
  virtual CORBA::Boolean is_alive(ExecutionContext_ptr exec_context);
  virtual ExecutionContextHandle_t attach_context(ExecutionContext_ptr exec_context);
  virtual ReturnCode_t detach_context(ExecutionContextHandle_t exec_handle);
  virtual ExecutionContext_ptr get_context(ExecutionContextHandle_t exec_handle);
  virtual ExecutionContextList* get_owned_contexts();
  virtual ExecutionContextList* get_participating_contexts();
  virtual ExecutionContextHandle_t get_context_handle(ExecutionContext_ptr cxt);

  // RTC::ComponentAction and RTC::DataFlowComponentAction
  virtual ReturnCode_t on_initialize();
  virtual ReturnCode_t on_finalize();
  virtual ReturnCode_t on_startup(ExecutionContextHandle_t exec_handle);
  virtual ReturnCode_t on_shutdown(ExecutionContextHandle_t exec_handle);
  virtual ReturnCode_t on_activated(ExecutionContextHandle_t exec_handle);
  virtual ReturnCode_t on_deactivated(ExecutionContextHandle_t exec_handle);
  virtual ReturnCode_t on_aborting(ExecutionContextHandle_t exec_handle);
  virtual ReturnCode_t on_error(ExecutionContextHandle_t exec_handle);
  virtual ReturnCode_t on_reset(ExecutionContextHandle_t exec_handle);
  virtual ReturnCode_t on_execute(ExecutionContextHandle_t exec_handle);
  virtual ReturnCode_t on_state_update(ExecutionContextHandle_t exec_handle);
  virtual ReturnCode_t on_rate_changed(ExecutionContextHandle_t exec_handle);

  // RTC::RTObject. The profile carries the six names and one port profile
  // per port; its properties are empty and its parent is nil.
  virtual ComponentProfile* get_component_profile();
  virtual PortServiceList* get_ports();

  // SDOPackage::SDOSystemElement and SDOPackage::SDO
  virtual SDOPackage::OrganizationList* get_owned_organizations();
  virtual char* get_sdo_id();
  virtual char* get_sdo_type();
  virtual SDOPackage::DeviceProfile* get_device_profile();
  virtual SDOPackage::ServiceProfileList* get_service_profiles();
  virtual SDOPackage::ServiceProfile* get_service_profile(const char* id);
  virtual SDOPackage::SDOService_ptr get_sdo_service(const char* id);
  virtual SDOPackage::Configuration_ptr get_configuration();
  virtual SDOPackage::Monitoring_ptr get_monitoring();
  virtual SDOPackage::OrganizationList* get_organizations();
  virtual SDOPackage::NVList* get_status_list();
  virtual CORBA::Any* get_status(const char* name);

  // Names and properties.
  const char* getInstanceName();
  void setInstanceName(const char* instance_name);
  const char* getTypeName();
  const char* getDescription();
  const char* getVersion();
  const char* getVendor();
  const char* getCategory();
  // Merges prop over the component's properties.
  void setProperties(const coil::Properties& prop);
  coil::Properties& getProperties();
  // The component's reference; not duplicated.
  RTObject_ptr getObjRef() const;

  // Ports. The port's properties are the component's port.inport.<name>
  // subtree merged over port.inport.dataport (resp. port.outport.*); the
  // port is renamed "<instance_name>.<name>", owned by this component and
  // listed after the ports added before it. False for a null name or a port
  // already added.
  bool addInPort(const char* name, InPortBase& inport);
  bool addOutPort(const char* name, OutPortBase& outport);
  void registerInPort(const char* name, InPortBase& inport);
  void registerOutPort(const char* name, OutPortBase& outport);
  bool addPort(PortBase& port);
  bool addPort(PortService_ptr port);
  void registerPort(PortBase& port);
  void registerPort(PortService_ptr port);
  bool removeInPort(InPortBase& port);
  bool removeOutPort(OutPortBase& port);
  bool removePort(PortBase& port);
  bool removePort(PortService_ptr port);
  void deletePort(PortBase& port);
  void deletePortByName(const char* port_name);

  // Reads every in-port (before onExecute) / writes every out-port (after
  // it) when enabled; with completion false the first failure stops.
  bool readAll();
  bool writeAll();
  void setReadAll(bool read = true, bool completion = false);
  void setWriteAll(bool write = true, bool completion = false);

  // Converts def_val into var now and lets the configuration set var
  // later; a second binding of the same name is ignored. Always true.
  template <typename VarType>
  bool bindParameter(const char* param_name, VarType& var, const char* def_val,
                     bool (*trans)(VarType&, const char*) = coil::stringTo) {
    RTC_TRACE(("bindParameter(%s (default: %s))", param_name, def_val));
    m_configsets.bindParameter(param_name, var, def_val, trans);
    return true;
  }
  // Applies the named configuration set now.
  void updateParameters(const char* config_set);

  // The owned context's handle for exec_context, appended to the owned list.
  UniqueId bindContext(ExecutionContext_ptr exec_context);
  // The owned contexts' servants, for the manager's clean-up.
  std::vector<ExecutionContextBase*> getOwnedContextServants();
  // Withdraws the ports, contexts, configuration and the component itself
  // from the POA. finalize() does it; the manager also calls it for a
  // component whose initialize() failed.
  void withdraw();
  // After withdraw(): waits until no request runs in the component or its
  // ports any more; false when one still ran after timeout_s. The
  // component may be deleted only after that.
  bool waitForRelease(double timeout_s);

 protected:
  Manager* m_pManager;
  CORBA::ORB_var m_pORB;
  PortableServer::POA_var m_pPOA;
  coil::Properties m_properties;
  Logger rtclog;
  ConfigAdmin m_configsets;

 private:
  RTObject_impl(const RTObject_impl&);
  RTObject_impl& operator=(const RTObject_impl&);

  struct PortEntry {
    PortBase* servant;  // 0 for a port given by reference only
    PortService_var ref;
  };
  void init();
  void refreshProfile();
  // Runs callback(); an exception it raises gives one line on standard
  // error naming the component, the callback and the exception, and
  // RTC_ERROR.
  template <class Callback>
  ReturnCode_t guarded(const char* name, Callback callback);
  bool addPortEntry(PortBase* servant, PortService_ptr ref);
  bool removePortEntry(PortBase* servant, PortService_ptr ref);

  RTObject_var m_objref;
  SDOPackage::Configuration_impl* m_pSdoConfigImpl;
  SDOPackage::Configuration_var m_pSdoConfig;

  mutable std::mutex m_mutex;  // profile, properties, ports and context lists
  ComponentProfile m_profile;
  std::vector<PortEntry> m_ports;
  std::vector<InPortBase*> m_inports;
  std::vector<OutPortBase*> m_outports;
  ExecutionContextServiceList m_ecMine;
  ExecutionContextServiceList m_ecOther;
  std::vector<ExecutionContextBase*> m_eclist;
  bool m_created;    // not yet initialised
  bool m_exiting;    // exit() has begun
  bool m_finalized;  // finalize() has begun
  bool m_withdrawn;
  bool m_readAll;
  bool m_readAllCompletion;
  bool m_writeAll;
  bool m_writeAllCompletion;
};

}  // namespace RTC

#endif
