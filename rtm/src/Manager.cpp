// The manager's start-up: configuration, logger, ORB, naming, the built-in
// execution contexts, the remote object and the helper thread; then
// activation (preloaded modules and precreated components) and serving.
// The other parts: ManagerWorker.cpp (the helper thread and shutdown),
// ManagerModules.cpp (modules and factories), ManagerComponents.cpp (the
// component registry), ManagerNaming.cpp (names), StopSignals.cpp.
#include <rtm/Manager.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include <coil/stringutil.h>
#include <orbkit/describe.h>
#include <orbkit/orb_options.h>
#include <orbkit/periodic.h>
#include <rtm/ExtTrigExecutionContext.h>
#include <rtm/ManagerServant.h>
#include <rtm/ModuleManager.h>
#include <rtm/NamingManager.h>
#include <rtm/OpenHRPExecutionContext.h>
#include <rtm/PeriodicExecutionContext.h>

#include "StopSignals.h"
#include "YesNo.h"

namespace RTC {

namespace {

// Null until init() has finished every start-up step, so a reader that finds a pointer here finds
// a complete manager.
std::atomic<Manager*> g_manager(0);
std::mutex g_managerMutex;

// A process that ends without shutdown() while the ORB runs on a thread of
// its own would hang in the ORB library's clean-up, which waits for that
// thread.
void shutdownAtExit() {
  Manager* manager = g_manager.load();
  if (manager != 0) {
    manager->shutdown();
  }
}

}  // namespace

Manager* Manager::init(int argc, char** argv) {
  // The usual case, answered without the mutex. Later calls get the same manager, and their
  // arguments are ignored.
  Manager* existing = g_manager.load();
  if (existing != 0) {
    return existing;
  }
  std::lock_guard<std::mutex> guard(g_managerMutex);
  // Tested again under the lock, because another thread may have finished the start-up while this
  // one waited for the mutex.
  if (g_manager.load() == 0) {
    Manager* m = new Manager();
    // The steps depend on their order: configuration comes first because the others read m_config,
    // and the ORB comes before naming because NamingManager is built with it. None of them may
    // call instance(): g_manager is still null, so the call would come back to init() and lock the
    // same mutex again.
    m->initManager(argc, argv);
    m->initLogger();
    m->initORB();
    m->initNaming();
    m->initFactories();
    // The servant first: the helper thread's shutdown takes it down.
    m->m_servant = RTM::ManagerServant::start(*m);
    m->startNamingUpdate();
    m->startWorker();
    // Published last, so the lock-free readers never see a half-started manager.
    g_manager.store(m);
  }
  return g_manager.load();
}

Manager& Manager::instance() {
  Manager* existing = g_manager.load();
  // With an argc of 0 no options are parsed, and the configuration comes from the defaults, the
  // environment and the files found.
  return existing != 0 ? *existing : *init(0, 0);
}

Manager::Manager()
    : rtclog("manager"),
      m_initProc(0),
      m_module(0),
      m_namingManager(0),
      m_servant(0),
      m_workerId(std::thread::id()),
      m_terminateRequested(false),
      m_workerQuit(false),
      m_shutdownState(RUNNING) {
  // Non-blocking, so that a write to a full pipe returns at once instead of hanging, and
  // close-on-exec, so that started programs do not inherit it. If the pipe cannot be made, both
  // ends are -1.
  if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    m_wakePipe[0] = m_wakePipe[1] = -1;
  }
  installStopSignals(m_wakePipe[1]);
}

Manager::~Manager() {}

void Manager::initManager(int argc, char** argv) {
  m_configurator.init(argc, argv);
  m_configurator.configure(m_config);
  // Built after configure() because it is given the finished configuration.
  m_module = new ModuleManager(m_config);
}

void Manager::initLogger() {
  m_logLevel = m_config.getProperty("logger.log_level");
  Logger::configure(m_config);
}

std::vector<std::string> Manager::createORBOptions() {
  // Words from corba.args come first, those from the command line after them.
  std::vector<std::string> user = coil::split(m_config.getProperty("corba.args"), " ", true);
  for (const std::string& word : m_configurator.orbArgs()) {
    user.push_back(word);
  }
  bool own_endpoint = false;
  for (const std::string& word : user) {
    // Any word that begins with -ORBendPoint counts, which tells the master code below that the
    // user chose where to listen.
    own_endpoint = own_endpoint || word.find("-ORBendPoint") == 0;
  }

  // The entries of corba.endpoints and corba.endpoint are joined into one list, the plural key's
  // first.
  coil::vstring listed = coil::split(m_config.getProperty("corba.endpoints"), ",", true);
  for (const std::string& e : coil::split(m_config.getProperty("corba.endpoint"), ",", true)) {
    listed.push_back(e);
  }
  // The entry "unix:off" turns the Unix-domain socket off.
  orbkit::Transport transport;
  for (const std::string& e : listed) {
    if (e == "unix:off") {
      transport.unixSocket = false;
    } else {
      transport.tcp.push_back(e);
    }
  }
  // A master must be reachable at a fixed port. With corba.master_manager "robot:2900" and a first
  // endpoint "robot:5000", the entry "robot:2900" is put in front. Without a colon in that setting
  // the port is 2810.
  if (isYes(m_config.getProperty("manager.is_master"), false)) {
    std::string master = m_config.getProperty("corba.master_manager");
    std::string::size_type colon = master.rfind(':');
    // The master's fixed port listens where the other endpoints do: on
    // loopback unless they say otherwise.
    std::string host = own_endpoint ? "" : "127.0.0.1";
    if (!transport.tcp.empty()) {
      const std::string& first = transport.tcp[0];
      // "all" becomes an empty host; otherwise the text before the first colon is used, so
      // "robot:5000" gives "robot".
      host = first == "all" ? "" : first.substr(0, first.find(':'));
    }
    transport.tcp.insert(
        transport.tcp.begin(),
        host + ":" + (colon != std::string::npos ? master.substr(colon + 1) : "2810"));
  }
  // The user may have listed the master's port as well, so repeated entries are dropped.
  transport.tcp = coil::unique_sv(transport.tcp);
  std::string note;
  std::vector<std::string> options = orbkit::orbArguments(transport, user, note);
  if (!note.empty()) {
    std::cerr << "manager: " << note << std::endl;
  }
  return options;
}

void Manager::initORB() {
  std::vector<std::string> options = createORBOptions();
  try {
    m_pORB = orbkit::initOrb("manager", options);
    CORBA::Object_var obj = m_pORB->resolve_initial_references("RootPOA");
    m_pPOA = PortableServer::POA::_narrow(obj);
    m_pPOAManager = m_pPOA->the_POAManager();
  } catch (const CORBA::Exception& e) {
    std::cerr << "manager: cannot start the ORB with options \"" << coil::flatten(options)
              << "\": " << orbkit::describe(e) << std::endl;
    // Nothing after this step can work without an ORB, so a failure ends the process with status 1
    // instead of returning to init().
    std::exit(1);
  }
}

void Manager::initNaming() {
  if (!isYes(m_config.getProperty("naming.enable"), true)) {
    // m_namingManager stays null when naming is off, which is why its users test it before calling
    // it.
    return;
  }
  m_namingManager = new NamingManager(m_pORB);
  for (const std::string& server :
       coil::split(m_config.getProperty("corba.nameservers"), ",", true)) {
    m_namingManager->registerNameServer(server.c_str());
  }
}

void Manager::startNamingUpdate() {
  if (m_namingManager == 0 || !isYes(m_config.getProperty("naming.update.enable"), true)) {
    return;
  }
  const bool rebind = isYes(m_config.getProperty("naming.update.rebind"), false);
  m_namingUpdate.reset(new orbkit::Periodic);
  // The interval falls back to 10.0 when the setting gives none. The lambda uses m_namingManager,
  // so the naming manager has to outlive this periodic task.
  m_namingUpdate->start(orbkit::periodFrom(m_config.getProperty("naming.update.interval"), 10.0),
                        [this, rebind] { m_namingManager->update(rebind); });
}

void Manager::initFactories() {
  registerECFactory("PeriodicExecutionContext", ECCreate<PeriodicExecutionContext>,
                    ECDelete<PeriodicExecutionContext>);
  registerECFactory("ExtTrigExecutionContext", ECCreate<ExtTrigExecutionContext>,
                    ECDelete<ExtTrigExecutionContext>);
  registerECFactory("SynchExtTriggerEC", ECCreate<OpenHRPExecutionContext>,
                    ECDelete<OpenHRPExecutionContext>);
}

void Manager::setModuleInitProc(ModuleInitProc proc) { m_initProc = proc; }

bool Manager::activateManager() {
  // Without a POA manager no request can be served, so activation fails before any module is
  // loaded.
  if (CORBA::is_nil(m_pPOAManager)) {
    return false;
  }
  try {
    m_pPOAManager->activate();
  } catch (const CORBA::Exception&) {
    return false;
  }
  // Modules come first, then the init procedure, then the components, because a component can only
  // be made once its factory has been registered by one of the earlier steps.
  for (const std::string& module :
       coil::split(m_config.getProperty("manager.modules.preload"), ",", true)) {
    load(module.c_str(), "");
  }
  if (m_initProc != 0) {
    m_initProc(this);
  }
  for (const std::string& args :
       coil::split(m_config.getProperty("manager.components.precreate"), ",", true)) {
    // One component that cannot be made is reported and the rest are still tried; the function
    // returns true all the same.
    if (createComponent(args.c_str()) == 0) {
      std::cerr << "manager: cannot create component \"" << args << "\"" << std::endl;
    }
  }
  return true;
}

void Manager::runManager(bool no_block) {
  // A stop signal of the start-up is taken now.
  takeStopSignals();
  wakeWorker();
  if (no_block) {
    // Needed only here: in the blocking case this thread runs the ORB itself and then joins, so no
    // separate ORB thread is left at exit.
    std::atexit(shutdownAtExit);
    m_orbThread = std::thread([this] {
      try {
        m_pORB->run();
      } catch (const CORBA::Exception&) {
        // The ORB was shut down before it ran.
      }
    });
    return;
  }
  try {
    m_pORB->run();
  } catch (const CORBA::Exception&) {
    // The ORB was shut down before it ran.
  }
  // The ORB's loop has ended, so what remains is to wait for the shutdown to finish before
  // returning to the caller.
  join();
}

std::string& Manager::getLogLevel() { return m_logLevel; }

coil::Properties& Manager::getConfig() { return m_config; }

CORBA::ORB_ptr Manager::getORB() { return m_pORB; }

PortableServer::POA_ptr Manager::getPOA() { return m_pPOA; }

PortableServer::POAManager_ptr Manager::getPOAManager() { return m_pPOAManager; }

}  // namespace RTC
