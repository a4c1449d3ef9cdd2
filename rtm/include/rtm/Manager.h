// RTC::Manager is the one manager of a process: it owns the ORB and its root
// POA, the configuration (ManagerConfig.h), the component and
// execution-context factories, the loaded modules, the components it made
// and their names in the naming services.
//
// Start-up: init(argc, argv) builds the configuration, sets up the logger,
// initialises the ORB on the transport policy of every process
// (orbkit/orb_options.h: endpoints from corba.endpoints/corba.endpoint, else
// loopback on a free port, and a Unix-domain socket in the user's private
// folder unless corba.endpoints holds "unix:off" or an -ORBendPoint is
// given; corba.args and -ORB... words of the command line passed on; GIOP
// messages up to 16 MiB) and registers the execution contexts. activateManager() activates the POA
// manager, loads manager.modules.preload, calls the module-init procedure and creates each entry of
// manager.components.precreate. runManager() serves until shutdown.
//
// shutdown() exits and destroys every component (unbinding its names),
// shuts the ORB down and destroys it; then runManager() returns. SIGINT,
// SIGTERM and terminate() make a helper thread call shutdown(); so does the
// deletion of the last component (manager.shutdown_on_nortcs, default YES;
// not in a master), and, with manager.shutdown_auto YES (default NO), a
// check every manager.auto_shutdown_duration seconds (10) that finds no
// component; either says so in one line on standard error.
// Components that exit on their own (a peer calls exit()) are destroyed by
// that thread too, once no call is running in them. After runManager(true),
// a process that exits without shutdown() gets it from an exit handler.
//
// With manager.corba_servant YES (the default), init() also makes a master
// a remote object, and a slave one when its master answers at
// corba.master_manager (ManagerServant.h); a manager without a master has
// none and writes no reference file. shutdown() takes it out of reach first.
//
// Threads and locks: remote requests (ORB threads), the helper thread, the
// naming-update thread and the process's own threads call in at the same
// time. m_registryMutex guards the factories, contexts and component
// records, the names being reserved and the helper thread's flags; it is
// held only while they are read or changed, never during a component's
// code, a remote call or a module's entry function. m_moduleMutex
// (recursive) serialises loading and unloading modules and is held during a
// module's entry function, which may register factories (taking
// m_registryMutex inside it, never the other way round). m_shutdownMutex
// guards the shutdown state alone. The parts: Manager.cpp (start-up),
// ManagerWorker.cpp (helper thread, shutdown), ManagerModules.cpp,
// ManagerComponents.cpp (the registry), ManagerNaming.cpp.
#ifndef RTM_MANAGER_H
#define RTM_MANAGER_H

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <rtm/RTC.h>
#include <rtm/Factory.h>
#include <rtm/ECFactory.h>
#include <rtm/ManagerConfig.h>
#include <rtm/SystemLogger.h>

namespace RTM {
class ManagerServant;
}

namespace orbkit {
class Periodic;
}

namespace RTC {

class Manager;
class RTObject_impl;
class ExecutionContextBase;
class ModuleManager;
class NamingManager;

typedef RTObject_impl RtcBase;
typedef void (*ModuleInitProc)(Manager* manager);

class Manager {
 public:
  // Creates the manager on the first call; later calls return it and ignore
  // their arguments.
  static Manager* init(int argc, char** argv);
  // The manager, created as by init(0, 0) when there is none yet.
  static Manager& instance();

  // Makes the helper thread call shutdown(); returns at once.
  void terminate();
  void shutdown();
  // Waits until shutdown() has finished.
  void join();

  std::string& getLogLevel();
  coil::Properties& getConfig();

  void setModuleInitProc(ModuleInitProc proc);
  // False when the POA manager cannot be activated.
  bool activateManager();
  // no_block false: serves in the calling thread until shutdown; true:
  // serves on a thread of its own and returns at once.
  void runManager(bool no_block = false);

  // Loads a module and calls its entry function (empty initfunc: the
  // derived name). A failure is reported in one line on standard error.
  void load(const char* fname, const char* initfunc);
  // Unloads a module (its file_path, or its name in the load path) and
  // takes its component factories away. A failure is reported in one line
  // on standard error; unloadModule() also returns it: BAD_PARAMETER when
  // no such module is loaded, PRECONDITION_NOT_MET while components made
  // by its factories exist (they run the module's code), each with why.
  void unload(const char* fname);
  RTC::ReturnCode_t unloadModule(const std::string& fname, std::string& why);
  void unloadAll();
  std::vector<coil::Properties> getLoadedModules();
  std::vector<coil::Properties> getLoadableModules();

  // False when a factory with the same implementation_id (and vendor,
  // category, version where given) exists.
  bool registerFactory(coil::Properties& profile, RtcNewFunc new_func, RtcDeleteFunc delete_func);
  std::vector<coil::Properties> getFactoryProfiles();
  bool registerECFactory(const char* name, ECNewFunc new_func, ECDeleteFunc delete_func);
  std::vector<std::string> getModulesFactories();

  // comp_args: "<implementation_id>" or
  // "RTC:<vendor>:<category>:<implementation_id>:<version>", then optionally
  // "?key=value&key=value" pairs merged over the component's properties
  // (instance_name=... renames it). 0 on any failure.
  RTObject_impl* createComponent(const char* comp_args);
  // "<context name>[?...]"; 0 when no such factory.
  ExecutionContextBase* createContext(const char* ec_args);
  // Destroys a context made by createContext.
  void deleteContext(ExecutionContextBase* ec);

  // Called by a component at the end of its finalize(): unregisters it and
  // unbinds its names; it is destroyed later unless deleteComponent() is
  // destroying it.
  void cleanupComponent(RTObject_impl* comp);
  // Exits the component and destroys it through its factory.
  void deleteComponent(RTObject_impl* comp);
  void deleteComponent(const char* instance_name);
  bool registerComponent(RTObject_impl* comp);
  bool unregisterComponent(RTObject_impl* comp);
  RTObject_impl* getComponent(const char* instance_name);
  std::vector<RTObject_impl*> getComponents();

  // Not duplicated.
  CORBA::ORB_ptr getORB();
  PortableServer::POA_ptr getPOA();
  PortableServer::POAManager_ptr getPOAManager();

 private:
  Manager();
  ~Manager();
  Manager(const Manager&);
  Manager& operator=(const Manager&);

  // One component the manager knows, from its registration until it is
  // destroyed.
  struct ComponentRecord {
    enum State {
      LIVE,           // registered and serving
      FINALIZED,      // finalized on its own; the helper thread destroys it
      DELETING,       // deleteComponent() is exiting it
      DELETING_DONE,  // finalized while deleteComponent() waits for it
    };
    RTObject_impl* comp;
    FactoryBase* factory;  // 0: registered from outside, not destroyed here
    State state;
  };
  typedef std::vector<ComponentRecord> Registry;

  void initManager(int argc, char** argv);
  void initLogger();
  void initORB();
  void initNaming();
  void initFactories();
  // Binds the components' names again every naming.update.interval
  // seconds on a thread of its own (unless naming.update.enable is NO).
  void startNamingUpdate();
  void startWorker();
  // The helper thread's loop, on a copy of the configuration made when the
  // thread starts (the configuration can change under a remote caller).
  void workerLoop(const coil::Properties& config);
  void wakeWorker();
  std::vector<std::string> createORBOptions();
  FactoryBase* findFactory(const coil::Properties& id);
  // The record of comp, or m_components.end(); m_registryMutex held.
  Registry::iterator recordOf(RTObject_impl* comp);
  // No record other than finalized ones waiting for destruction.
  bool noComponents();
  // createComponent's work once the factory is chosen (and counted in
  // m_creating).
  RTObject_impl* createWith(FactoryBase* factory, coil::Properties& prop,
                            const coil::Properties& query, const char* comp_args);
  void configureComponent(RTObject_impl* comp);
  // Holds the component's instance name for it until it is registered:
  // false (and why) when the name is outside the allowed characters,
  // taken by a component of this manager, or bound at one of its naming
  // paths to a component that answers.
  bool reserveName(const std::string& name, RTObject_impl* comp, std::string& why);
  // The component's naming paths, its naming.formats expanded.
  std::vector<std::string> namingPaths(RTObject_impl* comp);
  void bindNames(RTObject_impl* comp);
  // A naming format expanded for a component of properties `prop`: %n
  // instance name, %t/%m type, %v version, %V vendor, %c category, %h host,
  // %M manager name, %p pid, %% a percent sign, ${VAR} or $(VAR) the
  // environment. The manager's servant names the manager with it.
  std::string formatString(const std::string& format, const coil::Properties& prop);
  friend class RTM::ManagerServant;
  bool registerComponent(RTObject_impl* comp, FactoryBase* factory);
  void destroyComponent(RTObject_impl* comp, FactoryBase* factory);
  // Destroys the components that finished their finalize(); true if any.
  bool destroyFinalized();
  void shutdownOnNoComponents();
  bool onWorkerThread() const;
  void joinWorker();

  coil::Properties m_config;
  ManagerConfig m_configurator;
  std::string m_logLevel;
  Logger rtclog;
  CORBA::ORB_var m_pORB;
  PortableServer::POA_var m_pPOA;
  PortableServer::POAManager_var m_pPOAManager;
  ModuleInitProc m_initProc;
  // Held by load, unload and the module lists (recursive: a module's entry
  // function may load another); never by a component's code.
  std::recursive_mutex m_moduleMutex;
  ModuleManager* m_module;
  NamingManager* m_namingManager;
  std::unique_ptr<orbkit::Periodic> m_namingUpdate;
  RTM::ManagerServant* m_servant;  // the manager as a remote object

  std::mutex m_registryMutex;
  std::vector<FactoryBase*> m_factories;
  std::vector<ECFactoryBase*> m_ecfactories;
  std::map<ExecutionContextBase*, ECFactoryBase*> m_contexts;
  Registry m_components;
  // Components being made by each factory, not yet registered: their
  // module cannot be unloaded meanwhile.
  std::map<FactoryBase*, int> m_creating;
  // Instance names held by components being made.
  std::set<std::string> m_pendingNames;
  // Signalled when a record changes state.
  std::condition_variable m_registryCond;

  // The helper thread: woken through a pipe, which a signal handler may
  // write to.
  int m_wakePipe[2];
  std::thread m_worker;
  // Set by the helper thread itself as it starts, so that it can tell
  // itself apart before startWorker() has finished assigning m_worker.
  std::atomic<std::thread::id> m_workerId;
  std::mutex m_workerJoinMutex;
  bool m_terminateRequested;
  bool m_workerQuit;
  std::thread m_orbThread;

  std::mutex m_shutdownMutex;
  std::condition_variable m_shutdownCond;
  enum { RUNNING, SHUTTING_DOWN, SHUT_DOWN } m_shutdownState;
};

}  // namespace RTC

#endif
