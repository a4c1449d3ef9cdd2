#include <rtm/Manager.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>

#include <coil/stringutil.h>
#include <rtm/ExtTrigExecutionContext.h>
#include <rtm/ManagerServant.h>
#include <rtm/ModuleManager.h>
#include <rtm/NamingManager.h>
#include <rtm/OpenHRPExecutionContext.h>
#include <rtm/PeriodicExecutionContext.h>
#include <rtm/RTObject.h>

#include <orbkit/describe.h>
#include <orbkit/orb_options.h>

#include "ServantUtil.h"

namespace RTC {

namespace {

std::atomic<Manager*> g_manager(0);
std::mutex g_managerMutex;

// Set by the signal handler, which runs on whatever thread the signal
// lands on, and read by the helper thread: an atomic, lock-free so that the
// handler may touch it.
std::atomic<bool> g_signalled(false);
static_assert(std::atomic<bool>::is_always_lock_free, "the signal flag must be lock-free");
std::atomic<int> g_wakeFd(-1);

void handleSignal(int) {
  // The interrupted code may read errno right after the handler returns.
  const int saved_errno = errno;
  g_signalled.store(true);
  const int fd = g_wakeFd.load();
  if (fd >= 0) {
    char c = 's';
    ssize_t written = ::write(fd, &c, 1);
    (void)written;
  }
  errno = saved_errno;
}

// A process that ends without shutdown() while the ORB runs on a thread of
// its own would hang in the ORB library's clean-up, which waits for that
// thread.
void shutdownAtExit() {
  Manager* manager = g_manager.load();
  if (manager != 0) {
    manager->shutdown();
  }
}

// The keys a component always takes from the manager's configuration.
const char* const inherited_keys[] = {"exec_cxt.periodic.type",
                                      "exec_cxt.periodic.rate",
                                      "exec_cxt.periodic.priority",
                                      "exec_cxt.evdriven.type",
                                      "logger.enable",
                                      "logger.log_level",
                                      "naming.enable",
                                      "naming.type",
                                      "naming.formats",
                                      "port.outport.dataport.flush.timeout",
                                      0};

bool isYes(const std::string& value, bool default_value) {
  return coil::toBool(value, "YES", "NO", default_value);
}

const char* const kComponentNameRule =
    "letters, digits, '_', '-' and '.', not starting with '.'";

// A component's instance name becomes one part of its naming paths and of
// its log files' names: plain ASCII only, so that it can neither nest
// (a '/'), climb ('..' first) nor need quoting.
bool isComponentName(const std::string& name) {
  if (name.empty() || name[0] == '.') {
    return false;
  }
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up

Manager* Manager::init(int argc, char** argv) {
  Manager* existing = g_manager.load();
  if (existing != 0) {
    return existing;
  }
  std::lock_guard<std::mutex> guard(g_managerMutex);
  if (g_manager.load() == 0) {
    Manager* m = new Manager();
    m->initManager(argc, argv);
    m->initLogger();
    m->initORB();
    m->initNaming();
    m->initFactories();
    // The servant first: the helper thread's shutdown takes it down.
    m->m_servant = RTM::ManagerServant::start(*m);
    m->startWorker();
    g_manager.store(m);
  }
  return g_manager.load();
}

Manager& Manager::instance() {
  Manager* existing = g_manager.load();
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
  if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    m_wakePipe[0] = m_wakePipe[1] = -1;
  }
  g_wakeFd.store(m_wakePipe[1]);
  struct sigaction action;
  action.sa_handler = handleSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, 0);
  sigaction(SIGTERM, &action, 0);
}

Manager::~Manager() {}

void Manager::initManager(int argc, char** argv) {
  m_configurator.init(argc, argv);
  m_configurator.configure(m_config);
  m_module = new ModuleManager(m_config);
}

void Manager::initLogger() {
  m_logLevel = m_config.getProperty("logger.log_level");
  Logger::configure(m_config);
}

std::vector<std::string> Manager::createORBOptions() {
  std::vector<std::string> user = coil::split(m_config.getProperty("corba.args"), " ", true);
  for (const std::string& word : m_configurator.orbArgs()) {
    user.push_back(word);
  }
  bool own_endpoint = false;
  for (const std::string& word : user) {
    own_endpoint = own_endpoint || word.find("-ORBendPoint") == 0;
  }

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
  if (isYes(m_config.getProperty("manager.is_master"), false)) {
    std::string master = m_config.getProperty("corba.master_manager");
    std::string::size_type colon = master.rfind(':');
    // The master's fixed port listens where the other endpoints do: on
    // loopback unless they say otherwise.
    std::string host = own_endpoint ? "" : "127.0.0.1";
    if (!transport.tcp.empty()) {
      const std::string& first = transport.tcp[0];
      host = first == "all" ? "" : first.substr(0, first.find(':'));
    }
    transport.tcp.insert(transport.tcp.begin(),
                         host + ":" + (colon != std::string::npos ? master.substr(colon + 1) : "2810"));
  }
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
    std::exit(1);
  }
}

void Manager::initNaming() {
  if (!isYes(m_config.getProperty("naming.enable"), true)) {
    return;
  }
  m_namingManager = new NamingManager(m_pORB);
  for (const std::string& server :
       coil::split(m_config.getProperty("corba.nameservers"), ",", true)) {
    m_namingManager->registerNameServer(server.c_str());
  }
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
  if (CORBA::is_nil(m_pPOAManager)) {
    return false;
  }
  try {
    m_pPOAManager->activate();
  } catch (const CORBA::Exception&) {
    return false;
  }
  for (const std::string& module :
       coil::split(m_config.getProperty("manager.modules.preload"), ",", true)) {
    load(module.c_str(), "");
  }
  if (m_initProc != 0) {
    m_initProc(this);
  }
  for (const std::string& args :
       coil::split(m_config.getProperty("manager.components.precreate"), ",", true)) {
    if (createComponent(args.c_str()) == 0) {
      std::cerr << "manager: cannot create component \"" << args << "\"" << std::endl;
    }
  }
  return true;
}

void Manager::runManager(bool no_block) {
  if (no_block) {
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
  join();
}

// ---------------------------------------------------------------------------
// The helper thread and shutdown

void Manager::startWorker() {
  // The thread gets its own copy of the configuration, made here.
  m_worker = std::thread(&Manager::workerLoop, this, m_config);
}

bool Manager::onWorkerThread() const { return std::this_thread::get_id() == m_workerId.load(); }

void Manager::wakeWorker() {
  if (m_wakePipe[1] >= 0) {
    char c = 'w';
    ssize_t written = ::write(m_wakePipe[1], &c, 1);
    (void)written;
  }
}

void Manager::joinWorker() {
  std::lock_guard<std::mutex> lock(m_workerJoinMutex);
  if (m_worker.joinable() && !onWorkerThread()) {
    m_worker.join();
  }
}

namespace {

// A job of the helper thread that runs every period.
struct PeriodicJob {
  PeriodicJob(bool enabled_, const std::string& seconds, double default_s) : enabled(enabled_) {
    double period_s = default_s;
    if (!coil::stringTo(period_s, seconds.c_str()) || !(period_s > 0.0)) {
      period_s = default_s;
    }
    period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(period_s));
    next = std::chrono::steady_clock::now() + period;
  }
  // True (and the next time set) when the job is due.
  bool due() {
    if (!enabled || std::chrono::steady_clock::now() < next) {
      return false;
    }
    next = std::chrono::steady_clock::now() + period;
    return true;
  }
  bool enabled;
  std::chrono::steady_clock::duration period;
  std::chrono::steady_clock::time_point next;
};

// Milliseconds until the first enabled job is due; -1 when none is enabled.
int pollTimeout(const PeriodicJob& a, const PeriodicJob& b) {
  long long timeout = -1;
  for (const PeriodicJob* job : {&a, &b}) {
    if (job->enabled) {
      long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                           job->next - std::chrono::steady_clock::now())
                           .count();
      left = std::max<long long>(0, left);
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
  }
  return static_cast<int>(timeout);
}

}  // namespace

void Manager::workerLoop(const coil::Properties& config) {
  m_workerId.store(std::this_thread::get_id());
  PeriodicJob naming_update(
      m_namingManager != 0 && isYes(config.getProperty("naming.update.enable"), true),
      config.getProperty("naming.update.interval"), 10.0);
  const bool rebind = isYes(config.getProperty("naming.update.rebind"), false);
  // With manager.shutdown_auto, a manager without components ends itself.
  PeriodicJob auto_shutdown(isYes(config.getProperty("manager.shutdown_auto"), false) &&
                                !isYes(config.getProperty("manager.is_master"), false),
                            config.getProperty("manager.auto_shutdown_duration"), 10.0);

  for (;;) {
    pollfd fd;
    fd.fd = m_wakePipe[0];
    fd.events = POLLIN;
    ::poll(&fd, 1, pollTimeout(naming_update, auto_shutdown));
    char buffer[64];
    while (::read(m_wakePipe[0], buffer, sizeof(buffer)) > 0) {
    }

    if (g_signalled.exchange(false)) {
      shutdown();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(m_registryMutex);
      if (m_workerQuit) {
        return;
      }
    }
    if (destroyFinalized()) {
      shutdownOnNoComponents();
    }
    if (auto_shutdown.due() && noComponents()) {
      std::cerr << "manager: no component, so it ends (manager.shutdown_auto is YES)"
                << std::endl;
      std::lock_guard<std::mutex> lock(m_registryMutex);
      m_terminateRequested = true;
    }
    bool terminate_requested;
    {
      std::lock_guard<std::mutex> lock(m_registryMutex);
      terminate_requested = m_terminateRequested;
    }
    if (terminate_requested) {
      shutdown();
      return;
    }
    if (naming_update.due()) {
      m_namingManager->update(rebind);
    }
  }
}

void Manager::terminate() {
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    m_terminateRequested = true;
  }
  wakeWorker();
}

void Manager::shutdownOnNoComponents() {
  if (!isYes(m_config.getProperty("manager.shutdown_on_nortcs"), true) ||
      isYes(m_config.getProperty("manager.is_master"), false) || !noComponents()) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    if (m_terminateRequested) {
      return;
    }
  }
  std::cerr << "manager: its last component is gone, so it ends (manager.shutdown_on_nortcs is "
               "YES; NO keeps it running)"
            << std::endl;
  terminate();
}

void Manager::shutdown() {
  {
    std::unique_lock<std::mutex> lock(m_shutdownMutex);
    if (m_shutdownState != RUNNING) {
      if (!onWorkerThread()) {
        m_shutdownCond.wait(lock, [this] { return m_shutdownState == SHUT_DOWN; });
      }
      return;
    }
    m_shutdownState = SHUTTING_DOWN;
  }
  if (!onWorkerThread()) {
    {
      std::lock_guard<std::mutex> lock(m_registryMutex);
      m_workerQuit = true;
    }
    wakeWorker();
    joinWorker();
  }

  for (RTObject_impl* comp : getComponents()) {
    comp->exit();
  }
  destroyFinalized();
  RTM::ManagerServant::stop(m_servant);
  m_servant = 0;
  if (m_namingManager != 0) {
    m_namingManager->unbindAll();
  }

  try {
    m_pORB->shutdown(true);
  } catch (const CORBA::Exception&) {
    // Called from within a request: let the ORB finish on its own.
    try {
      m_pORB->shutdown(false);
    } catch (const CORBA::Exception&) {
    }
  }
  if (m_orbThread.joinable() && m_orbThread.get_id() != std::this_thread::get_id()) {
    m_orbThread.join();
  }
  try {
    m_pORB->destroy();
  } catch (const CORBA::Exception&) {
  }
  Logger::shutdown();

  {
    std::lock_guard<std::mutex> lock(m_shutdownMutex);
    m_shutdownState = SHUT_DOWN;
  }
  m_shutdownCond.notify_all();
}

void Manager::join() {
  {
    std::unique_lock<std::mutex> lock(m_shutdownMutex);
    m_shutdownCond.wait(lock, [this] { return m_shutdownState == SHUT_DOWN; });
  }
  joinWorker();
}

std::string& Manager::getLogLevel() { return m_logLevel; }

coil::Properties& Manager::getConfig() { return m_config; }

CORBA::ORB_ptr Manager::getORB() { return m_pORB; }

PortableServer::POA_ptr Manager::getPOA() { return m_pPOA; }

PortableServer::POAManager_ptr Manager::getPOAManager() { return m_pPOAManager; }

// ---------------------------------------------------------------------------
// Modules and factories

void Manager::load(const char* fname, const char* initfunc) {
  if (fname == 0) {
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(m_moduleMutex);
  std::string error;
  void* entry = m_module->load(fname, initfunc != 0 ? initfunc : "", error);
  if (entry == 0) {
    std::cerr << "manager: " << error << std::endl;
    return;
  }
  try {
    reinterpret_cast<ModuleInitProc>(entry)(this);
  } catch (...) {
    std::cerr << "manager: the entry function of module " << fname << " raised an exception"
              << std::endl;
  }
}

void Manager::unload(const char* fname) {
  std::string why;
  if (fname != 0 && unloadModule(fname, why) != RTC::RTC_OK) {
    std::cerr << "manager: " << why << std::endl;
  }
}

RTC::ReturnCode_t Manager::unloadModule(const std::string& fname, std::string& why) {
  std::lock_guard<std::recursive_mutex> modules(m_moduleMutex);
  const std::string path = m_module->loadedPath(coil::trim(fname));
  if (path.empty()) {
    why = "cannot unload " + fname + ": no such module is loaded";
    return RTC::BAD_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(m_registryMutex);
  std::vector<FactoryBase*> own;
  for (FactoryBase* factory : m_factories) {
    FactoryCXX* cxx = dynamic_cast<FactoryCXX*>(factory);
    if (cxx != 0 && m_module->moduleOf(reinterpret_cast<const void*>(cxx->newFunc())) == path) {
      own.push_back(factory);
    }
  }
  std::vector<std::string> users;
  for (const ComponentRecord& record : m_components) {
    if (std::find(own.begin(), own.end(), record.factory) != own.end()) {
      users.push_back(record.comp->getInstanceName());
    }
  }
  for (FactoryBase* factory : own) {
    if (m_creating[factory] > 0) {
      users.push_back("one being created");
    }
  }
  if (!users.empty()) {
    why = "cannot unload " + path + ": its components " + coil::flatten(users) +
          " still exist (delete them first)";
    return RTC::PRECONDITION_NOT_MET;
  }
  for (FactoryBase* factory : own) {
    m_factories.erase(std::find(m_factories.begin(), m_factories.end(), factory));
    m_creating.erase(factory);
    delete factory;
  }
  m_module->unload(path);
  return RTC::RTC_OK;
}

void Manager::unloadAll() {
  std::lock_guard<std::recursive_mutex> lock(m_moduleMutex);
  m_module->unloadAll();
}

std::vector<coil::Properties> Manager::getLoadedModules() {
  std::lock_guard<std::recursive_mutex> lock(m_moduleMutex);
  return m_module->getLoadedModules();
}

std::vector<coil::Properties> Manager::getLoadableModules() {
  std::lock_guard<std::recursive_mutex> lock(m_moduleMutex);
  return m_module->getLoadableModules();
}

bool Manager::registerFactory(coil::Properties& profile, RtcNewFunc new_func,
                              RtcDeleteFunc delete_func) {
  std::lock_guard<std::mutex> lock(m_registryMutex);
  for (FactoryBase* factory : m_factories) {
    if (factory->profile().getProperty("implementation_id") ==
            profile.getProperty("implementation_id") &&
        factory->matches(profile)) {
      return false;
    }
  }
  m_factories.push_back(new FactoryCXX(profile, new_func, delete_func));
  return true;
}

std::vector<coil::Properties> Manager::getFactoryProfiles() {
  std::lock_guard<std::mutex> lock(m_registryMutex);
  std::vector<coil::Properties> profiles;
  for (FactoryBase* factory : m_factories) {
    profiles.push_back(factory->profile());
  }
  return profiles;
}

std::vector<std::string> Manager::getModulesFactories() {
  std::lock_guard<std::mutex> lock(m_registryMutex);
  std::vector<std::string> ids;
  for (FactoryBase* factory : m_factories) {
    ids.push_back(factory->profile().getProperty("implementation_id"));
  }
  return ids;
}

bool Manager::registerECFactory(const char* name, ECNewFunc new_func, ECDeleteFunc delete_func) {
  if (name == 0) {
    return false;
  }
  std::lock_guard<std::mutex> lock(m_registryMutex);
  for (ECFactoryBase* factory : m_ecfactories) {
    if (std::string(factory->name()) == name) {
      return false;
    }
  }
  m_ecfactories.push_back(new ECFactoryCXX(name, new_func, delete_func));
  return true;
}

FactoryBase* Manager::findFactory(const coil::Properties& id) {
  for (FactoryBase* factory : m_factories) {
    if (factory->matches(id)) {
      return factory;
    }
  }
  return 0;
}

ExecutionContextBase* Manager::createContext(const char* ec_args) {
  if (ec_args == 0) {
    return 0;
  }
  std::string args(ec_args);
  std::string name = coil::trim(args.substr(0, args.find('?')));
  ECFactoryBase* found = 0;
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (ECFactoryBase* factory : m_ecfactories) {
      if (name == factory->name()) {
        found = factory;
      }
    }
  }
  if (found == 0) {
    return 0;
  }
  ExecutionContextBase* ec = found->create();
  std::lock_guard<std::mutex> lock(m_registryMutex);
  m_contexts[ec] = found;
  return ec;
}

void Manager::deleteContext(ExecutionContextBase* ec) {
  ECFactoryBase* factory = 0;
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    auto it = m_contexts.find(ec);
    if (it != m_contexts.end()) {
      factory = it->second;
      m_contexts.erase(it);
    }
  }
  if (factory != 0) {
    factory->destroy(ec);
  } else {
    delete ec;
  }
}

// ---------------------------------------------------------------------------
// Components

RTObject_impl* Manager::createComponent(const char* comp_args) {
  if (comp_args == 0) {
    return 0;
  }
  coil::Properties id;
  coil::Properties query;
  if (!parseComponentArgs(comp_args, id, query)) {
    RTC_ERROR(("createComponent: malformed argument \"%s\"", comp_args));
    return 0;
  }
  FactoryBase* factory;
  coil::Properties prop;
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    factory = findFactory(id);
    if (factory != 0) {
      prop = factory->profile();
      ++m_creating[factory];
    }
  }
  if (factory == 0) {
    RTC_ERROR(("createComponent: no factory for \"%s\"", comp_args));
    return 0;
  }
  RTObject_impl* comp = createWith(factory, prop, query, comp_args);
  std::lock_guard<std::mutex> lock(m_registryMutex);
  --m_creating[factory];
  return comp;
}

RTObject_impl* Manager::createWith(FactoryBase* factory, coil::Properties& prop,
                                   const coil::Properties& query, const char* comp_args) {
  for (int i = 0; inherited_keys[i] != 0; ++i) {
    prop.setProperty(inherited_keys[i], m_config.getProperty(inherited_keys[i]));
  }

  RTObject_impl* comp = factory->create(this);
  if (comp == 0) {
    RTC_ERROR(("createComponent: the factory of \"%s\" made no component", comp_args));
    return 0;
  }
  comp->setProperties(prop);
  comp->setProperties(query);
  configureComponent(comp);

  const std::string name = comp->getInstanceName();
  std::string why;
  if (!reserveName(name, comp, why)) {
    std::cerr << "manager: no component made for \"" << comp_args << "\": " << why << std::endl;
    comp->withdraw();
    destroyComponent(comp, factory);
    return 0;
  }
  const bool initialized = comp->initialize() == RTC::RTC_OK;
  if (initialized) {
    registerComponent(comp, factory);
  }
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    m_pendingNames.erase(name);
  }
  if (!initialized) {
    RTC_ERROR(("createComponent: %s did not initialize", name.c_str()));
    comp->withdraw();
    destroyComponent(comp, factory);
    return 0;
  }
  bindNames(comp);
  return comp;
}

bool Manager::reserveName(const std::string& name, RTObject_impl* comp, std::string& why) {
  if (!isComponentName(name)) {
    why = "the instance name \"" + name + "\" is not allowed (" + kComponentNameRule + ")";
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (const ComponentRecord& record : m_components) {
      if ((record.state == ComponentRecord::LIVE || record.state == ComponentRecord::DELETING) &&
          name == record.comp->getInstanceName()) {
        why = "this manager already has a component named " + name;
        return false;
      }
    }
    if (!m_pendingNames.insert(name).second) {
      why = "a component named " + name + " is being made";
      return false;
    }
  }
  if (m_namingManager != 0 && isYes(comp->getProperties().getProperty("naming.enable"), true)) {
    for (const std::string& path : namingPaths(comp)) {
      std::string server = m_namingManager->boundElsewhere(path);
      if (!server.empty()) {
        why = path + " is bound in naming service " + server + " to a component that answers";
        std::lock_guard<std::mutex> lock(m_registryMutex);
        m_pendingNames.erase(name);
        return false;
      }
    }
  }
  return true;
}

void Manager::configureComponent(RTObject_impl* comp) {
  coil::Properties& prop = comp->getProperties();
  std::string category = prop.getProperty("category");
  std::string keys[] = {category + "." + prop.getProperty("type_name") + ".config_file",
                        category + "." + prop.getProperty("instance_name") + ".config_file"};
  coil::Properties files;
  for (const std::string& key : keys) {
    std::string path = m_config.getProperty(key);
    if (path.empty()) {
      continue;
    }
    std::ifstream in(path.c_str());
    if (in) {
      files.load(in);
    }
  }
  comp->setProperties(files);
}

bool Manager::registerComponent(RTObject_impl* comp) {
  if (comp == 0) {
    return false;
  }
  return registerComponent(comp, 0);
}

Manager::Registry::iterator Manager::recordOf(RTObject_impl* comp) {
  return std::find_if(m_components.begin(), m_components.end(),
                      [comp](const ComponentRecord& record) { return record.comp == comp; });
}

bool Manager::noComponents() {
  std::lock_guard<std::mutex> lock(m_registryMutex);
  return std::all_of(m_components.begin(), m_components.end(), [](const ComponentRecord& record) {
    return record.state == ComponentRecord::FINALIZED;
  });
}

bool Manager::registerComponent(RTObject_impl* comp, FactoryBase* factory) {
  std::lock_guard<std::mutex> lock(m_registryMutex);
  if (recordOf(comp) != m_components.end()) {
    return false;
  }
  ComponentRecord record;
  record.comp = comp;
  record.factory = factory;
  record.state = ComponentRecord::LIVE;
  m_components.push_back(record);
  return true;
}

bool Manager::unregisterComponent(RTObject_impl* comp) {
  std::lock_guard<std::mutex> lock(m_registryMutex);
  Registry::iterator it = recordOf(comp);
  if (it == m_components.end()) {
    return false;
  }
  m_components.erase(it);
  return true;
}

RTObject_impl* Manager::getComponent(const char* instance_name) {
  if (instance_name == 0) {
    return 0;
  }
  std::lock_guard<std::mutex> lock(m_registryMutex);
  for (const ComponentRecord& record : m_components) {
    if ((record.state == ComponentRecord::LIVE || record.state == ComponentRecord::DELETING) &&
        std::string(record.comp->getInstanceName()) == instance_name) {
      return record.comp;
    }
  }
  return 0;
}

std::vector<RTObject_impl*> Manager::getComponents() {
  std::lock_guard<std::mutex> lock(m_registryMutex);
  std::vector<RTObject_impl*> comps;
  for (const ComponentRecord& record : m_components) {
    if (record.state == ComponentRecord::LIVE || record.state == ComponentRecord::DELETING) {
      comps.push_back(record.comp);
    }
  }
  return comps;
}

void Manager::cleanupComponent(RTObject_impl* comp) {
  if (m_namingManager != 0) {
    m_namingManager->unbindComponent(comp);
  }
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    Registry::iterator it = recordOf(comp);
    if (it == m_components.end()) {
      return;
    }
    switch (it->state) {
      case ComponentRecord::LIVE:
        if (it->factory == 0) {
          // Not ours to destroy.
          m_components.erase(it);
          return;
        }
        it->state = ComponentRecord::FINALIZED;
        break;
      case ComponentRecord::DELETING:
        it->state = ComponentRecord::DELETING_DONE;
        m_registryCond.notify_all();
        return;
      default:
        return;
    }
  }
  wakeWorker();
}

void Manager::deleteComponent(RTObject_impl* comp) {
  FactoryBase* factory;
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    Registry::iterator it = recordOf(comp);
    if (comp == 0 || it == m_components.end() || it->state != ComponentRecord::LIVE) {
      return;
    }
    factory = it->factory;
    it->state = ComponentRecord::DELETING;
  }
  if (comp->exit() != RTC::RTC_OK) {
    // Someone else is exiting it: wait until its finalize() is through.
    std::unique_lock<std::mutex> lock(m_registryMutex);
    m_registryCond.wait_for(lock, std::chrono::duration<double>(kReleaseTimeoutS), [this, comp] {
      Registry::iterator it = recordOf(comp);
      return it == m_components.end() || it->state == ComponentRecord::DELETING_DONE;
    });
  }
  destroyComponent(comp, factory);
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    Registry::iterator it = recordOf(comp);
    if (it != m_components.end()) {
      m_components.erase(it);
    }
  }
  shutdownOnNoComponents();
}

void Manager::deleteComponent(const char* instance_name) {
  RTObject_impl* comp = getComponent(instance_name);
  if (comp != 0) {
    deleteComponent(comp);
  }
}

void Manager::destroyComponent(RTObject_impl* comp, FactoryBase* factory) {
  if (factory == 0) {
    return;
  }
  if (!comp->waitForRelease(kReleaseTimeoutS)) {
    std::cerr << "manager: " << comp->getInstanceName()
              << " is still serving a request; it is not deleted" << std::endl;
    return;
  }
  factory->destroy(comp);
}

bool Manager::destroyFinalized() {
  std::vector<ComponentRecord> finalized;
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (Registry::iterator it = m_components.begin(); it != m_components.end();) {
      if (it->state == ComponentRecord::FINALIZED) {
        finalized.push_back(*it);
        it = m_components.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const ComponentRecord& record : finalized) {
    destroyComponent(record.comp, record.factory);
  }
  return !finalized.empty();
}

// ---------------------------------------------------------------------------
// Naming

std::string Manager::formatString(const std::string& format, const coil::Properties& prop) {
  std::string out;
  for (std::string::size_type i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char code = format[++i];
      switch (code) {
        case 'n':
          out += prop.getProperty("instance_name");
          break;
        case 't':
        case 'm':
          out += prop.getProperty("type_name");
          break;
        case 'v':
          out += prop.getProperty("version");
          break;
        case 'V':
          out += prop.getProperty("vendor");
          break;
        case 'c':
          out += prop.getProperty("category");
          break;
        case 'h':
          out += m_config.getProperty("manager.os.hostname");
          break;
        case 'M':
          out += m_config.getProperty("manager.name");
          break;
        case 'p':
          out += m_config.getProperty("manager.pid");
          break;
        case '%':
          out += '%';
          break;
        default:
          out += c;
          out += code;
          break;
      }
    } else if (c == '$' && i + 1 < format.size() &&
               (format[i + 1] == '{' || format[i + 1] == '(')) {
      char close = format[i + 1] == '{' ? '}' : ')';
      std::string::size_type end = format.find(close, i + 2);
      if (end == std::string::npos) {
        out += c;
        continue;
      }
      const char* value = std::getenv(format.substr(i + 2, end - i - 2).c_str());
      out += value != 0 ? value : "";
      i = end;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> Manager::namingPaths(RTObject_impl* comp) {
  const coil::Properties& prop = comp->getProperties();
  std::vector<std::string> names;
  for (const std::string& format : coil::split(prop.getProperty("naming.formats"), ",", true)) {
    names.push_back(formatString(format, prop));
  }
  return coil::unique_sv(names);
}

void Manager::bindNames(RTObject_impl* comp) {
  if (m_namingManager == 0 || !isYes(comp->getProperties().getProperty("naming.enable"), true)) {
    return;
  }
  for (const std::string& name : namingPaths(comp)) {
    m_namingManager->bindObject(name.c_str(), comp);
  }
}

}  // namespace RTC
