// RTM::ManagerServant is the process's manager as a remote object
// (interface RTM::Manager): other processes load and unload modules, create
// and delete components, read and change the configuration and shut the
// process down through it. Every operation goes through RTC::Manager's own
// public API, so a remote request does exactly what the same call in the
// process would do.
//
// Reachability (manager.corba_servant YES, the default): the servant is
// activated on omniORB's omniINSPOA with the object id manager.name, so that
// corbaloc:iiop:<host>:<port>/<manager.name> reaches it. A master
// (manager.is_master YES, rtcd -d) listens on the port of
// corba.master_manager and binds itself under each of manager.naming_formats
// (default "%h.host_cxt/%n.mgr") in every naming service of
// corba.nameservers, and binds again every naming.update.interval seconds
// (unless naming.update.enable is NO), so that a naming service that
// restarted or started late has it. A slave looks for its master at
// corba.master_manager; when none answers it stays without a servant (and
// writes no reference file), saying so in one line; otherwise it registers
// there with add_slave_manager, and again every naming.update.interval
// seconds, so that a master that dropped it takes it back. With a servant,
// the stringified reference is written to manager.refstring_path (when
// that file can be written).
//
// Masters and slaves: a registration that would close a loop (a manager
// that is this one or among its slaves' slaves, as a slave; one of those as
// a master) is refused with BAD_PARAMETER. A master asks all its slaves at
// once for their components, each call bounded by
// manager.slave_call_timeout (seconds, default 1), and answers with what
// came back; a slave that did not answer is dropped, with one line on
// standard error, until it registers again.
//
// Remote module loading is limited to the manager's module load path
// (manager.modules.load_path as it was at start): a pathname must be
// relative, without "..", and found in one of those folders. The load path
// and abs_path_allowed cannot be changed through set_configuration, in any
// spelling of their keys or below them.
//
// Threads: operations run on ORB threads; the lists of master and slave
// managers and the configuration writes are guarded by one mutex, held only
// while a list is copied or changed (never during a remote call). The calls
// to the slaves run on one short-lived thread each. The periodic work runs
// on a thread of the servant's own. stop() ends that thread, unbinds the
// names, tells the masters that this slave is gone and deactivates the
// servant; the POA deletes it after its last request.
#ifndef RTM_MANAGERSERVANT_H
#define RTM_MANAGERSERVANT_H

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rtm/RTC.h>
#include <rtm/idl/ManagerSkel.h>

namespace RTC {
class Manager;
class NamingManager;
}  // namespace RTC

namespace orbkit {
class Periodic;
}

namespace RTM {

class ManagerServant : public virtual POA_RTM::Manager,
                       public virtual PortableServer::RefCountServantBase {
 public:
  // Makes the servant reachable as the configuration of mgr says; 0 when
  // manager.corba_servant is NO, or a slave finds no master.
  static ManagerServant* start(RTC::Manager& mgr);
  // Takes the servant out of reach (see above); nothing after this call
  // touches it.
  static void stop(ManagerServant* servant);

  RTC::ReturnCode_t load_module(const char* pathname, const char* initfunc) override;
  RTC::ReturnCode_t unload_module(const char* pathname) override;
  RTM::ModuleProfileList* get_loadable_modules() override;
  RTM::ModuleProfileList* get_loaded_modules() override;
  RTM::ModuleProfileList* get_factory_profiles() override;

  RTC::RTObject_ptr create_component(const char* module_name) override;
  RTC::ReturnCode_t delete_component(const char* instance_name) override;
  RTC::RTCList* get_components() override;
  RTC::ComponentProfileList* get_component_profiles() override;

  RTM::ManagerProfile* get_profile() override;
  RTM::NVList* get_configuration() override;
  RTC::ReturnCode_t set_configuration(const char* name, const char* value) override;

  CORBA::Boolean is_master() override;
  RTM::ManagerList* get_master_managers() override;
  RTC::ReturnCode_t add_master_manager(RTM::Manager_ptr mgr) override;
  RTC::ReturnCode_t remove_master_manager(RTM::Manager_ptr mgr) override;
  RTM::ManagerList* get_slave_managers() override;
  RTC::ReturnCode_t add_slave_manager(RTM::Manager_ptr mgr) override;
  RTC::ReturnCode_t remove_slave_manager(RTM::Manager_ptr mgr) override;

  RTC::ReturnCode_t fork() override;
  RTC::ReturnCode_t shutdown() override;
  RTC::ReturnCode_t restart() override;
  CORBA::Object_ptr get_service(const char* name) override;

 private:
  explicit ManagerServant(RTC::Manager& mgr);
  ~ManagerServant() override;

  bool activate();
  void bindNames();
  void writeRefFile();
  // The periodic thread (orbkit::Periodic, every naming.update.interval
  // seconds): a master binds its names again (unless naming.update.enable
  // is NO), a slave registers again with each master, which dropped it if
  // it did not answer a call.
  void startPeriodic();
  void registerWithMasters();
  // Runs ask(i) for every slaves[i] at once, each call bounded by
  // manager.slave_call_timeout; a slave whose call fails is dropped, with
  // one line on standard error naming it and the call.
  void askSlaves(const std::vector<RTM::Manager_var>& slaves, const char* call,
                 const std::function<void(std::size_t)>& ask);
  // Whether target is from, or one of from's slaves, their slaves and so
  // on (bounded calls; at most 64 managers are asked).
  bool reaches(RTM::Manager_ptr from, RTM::Manager_ptr target);
  void refuseLoop(RTM::Manager_ptr mgr, const char* role);
  // The loadable file that a remote pathname names, or "" when it names none
  // (or is not allowed).
  std::string findModule(const std::string& pathname) const;
  // The loaded module whose file_path is path, with its init_func; false
  // when none.
  bool loadedModule(const std::string& path, std::string& init_func);
  RTC::RTObject_ptr forward(const std::string& address, const std::string& args);
  RTC::ReturnCode_t addTo(std::vector<RTM::Manager_var>& list, RTM::Manager_ptr mgr);
  // Whether list (m_masters or m_slaves) has mgr; takes m_mutex.
  bool listed(const std::vector<RTM::Manager_var>& list, RTM::Manager_ptr mgr);
  static RTC::ReturnCode_t removeFrom(std::vector<RTM::Manager_var>& list, RTM::Manager_ptr mgr);
  std::vector<RTM::Manager_var> copyOf(const std::vector<RTM::Manager_var>& list);

  RTC::Manager& m_mgr;
  bool m_isMaster;
  std::vector<std::string> m_loadPath;
  PortableServer::POA_var m_poa;
  RTM::Manager_var m_objref;

  std::mutex m_mutex;
  std::vector<RTM::Manager_var> m_masters;
  std::vector<RTM::Manager_var> m_slaves;

  const CORBA::ULong m_slaveTimeoutMs;
  std::unique_ptr<RTC::NamingManager> m_naming;
  std::unique_ptr<orbkit::Periodic> m_periodic;
};

}  // namespace RTM

#endif
