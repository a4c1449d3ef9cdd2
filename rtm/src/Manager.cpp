#include <rtm/Manager.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <coil/stringutil.h>
#include <rtm/ExtTrigExecutionContext.h>
#include <rtm/ManagerServant.h>
#include <rtm/ModuleManager.h>
#include <rtm/NamingManager.h>
#include <rtm/OpenHRPExecutionContext.h>
#include <rtm/PeriodicExecutionContext.h>
#include <rtm/RTObject.h>

namespace RTC {

namespace {

std::atomic<Manager*> g_manager(0);
std::mutex g_managerMutex;

// Written by the signal handler, read by the helper thread.
volatile sig_atomic_t g_signalled = 0;
int g_wakeFd = -1;

void handleSignal(int) {
  g_signalled = 1;
  if (g_wakeFd >= 0) {
    char c = 's';
    ssize_t written = ::write(g_wakeFd, &c, 1);
    (void)written;
  }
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

// How long the manager waits for calls still running in a component
// before it gives up on deleting it.
const double kReleaseTimeoutS = 5.0;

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
                                      0};

bool isYes(const std::string& value, bool default_value) {
  return coil::toBool(value, "YES", "NO", default_value);
}

// "<id>[?k=v&...]" into the factory id (vendor, category,
// implementation_id, version) and the query pairs. False for a malformed
// argument.
bool parseComponentArgs(const std::string& args, coil::Properties& id, coil::Properties& query) {
  std::string::size_type mark = args.find('?');
  if (mark != std::string::npos && args.find('?', mark + 1) != std::string::npos) {
    return false;
  }
  std::string id_part = coil::trim(args.substr(0, mark));
  if (id_part.find(':') == std::string::npos) {
    id.setProperty("implementation_id", id_part);
  } else {
    coil::vstring fields = coil::split(id_part, ":");
    if (fields.size() != 5 || fields[0] != "RTC") {
      return false;
    }
    id.setProperty("vendor", fields[1]);
    id.setProperty("category", fields[2]);
    id.setProperty("implementation_id", fields[3]);
    id.setProperty("version", fields[4]);
  }
  if (id.getProperty("implementation_id").empty()) {
    return false;
  }
  if (mark == std::string::npos) {
    return true;
  }
  for (const std::string& pair : coil::split(args.substr(mark + 1), "&", true)) {
    coil::vstring kv = coil::split(pair, "=");
    if (kv.size() == 2 && !kv[0].empty()) {
      query.setProperty(kv[0], kv[1]);
    }
  }
  return true;
}

// Whether a factory profile answers to id (empty fields of id match anything).
bool matches(const coil::Properties& profile, const coil::Properties& id) {
  static const char* const keys[] = {"implementation_id", "vendor", "category", "version", 0};
  for (int i = 0; keys[i] != 0; ++i) {
    const std::string& wanted = id.getProperty(keys[i]);
    if (!wanted.empty() && wanted != profile.getProperty(keys[i])) {
      return false;
    }
  }
  return true;
}

std::string describe(const CORBA::Exception& e) {
  const CORBA::SystemException* sys = CORBA::SystemException::_downcast(&e);
  if (sys != 0) {
    return std::string("CORBA::") + sys->_name();
  }
  return e._rep_id();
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
    m->startWorker();
    m->m_servant = RTM::ManagerServant::start(*m);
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
      m_terminateRequested(false),
      m_workerQuit(false),
      m_shutdownState(RUNNING) {
  if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    m_wakePipe[0] = m_wakePipe[1] = -1;
  }
  g_wakeFd = m_wakePipe[1];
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
  std::vector<std::string> options;
  bool endpoint_given = false;
  bool max_size_given = false;
  for (const std::string& word : coil::split(m_config.getProperty("corba.args"), " ", true)) {
    endpoint_given = endpoint_given || word.find("-ORBendPoint") == 0;
    max_size_given = max_size_given || word.find("giopMaxMsgSize") != std::string::npos;
    options.push_back(word);
  }
  for (const std::string& word : m_configurator.orbArgs()) {
    endpoint_given = endpoint_given || word.find("-ORBendPoint") == 0;
    max_size_given = max_size_given || word.find("giopMaxMsgSize") != std::string::npos;
  }

  coil::vstring endpoints = coil::split(m_config.getProperty("corba.endpoints"), ",", true);
  for (const std::string& e : coil::split(m_config.getProperty("corba.endpoint"), ",", true)) {
    endpoints.push_back(e);
  }
  if (isYes(m_config.getProperty("manager.is_master"), false)) {
    std::string master = m_config.getProperty("corba.master_manager");
    std::string::size_type colon = master.rfind(':');
    // The master's fixed port listens where the other endpoints do: on
    // loopback unless they say otherwise.
    std::string host = endpoint_given ? "" : "127.0.0.1";
    if (!endpoints.empty()) {
      host = endpoints[0] == "all" ? "" : endpoints[0].substr(0, endpoints[0].find(':'));
    }
    endpoints.insert(endpoints.begin(),
                     host + ":" + (colon != std::string::npos ? master.substr(colon + 1) : "2810"));
  }
  endpoints = coil::unique_sv(endpoints);
  if (endpoints.empty() && !endpoint_given) {
    // Nothing configured: serve on loopback only, on a port the system picks.
    endpoints.push_back("127.0.0.1:");
  }
  for (std::string endpoint : endpoints) {
    if (endpoint == "all") {
      endpoint = ":";
    } else if (endpoint.find(':') == std::string::npos) {
      endpoint += ":";
    }
    options.push_back("-ORBendPoint");
    options.push_back("giop:tcp:" + endpoint);
  }
  if (!max_size_given) {
    // Room for the largest samples the ports carry (a 2.4 MB image).
    options.push_back("-ORBgiopMaxMsgSize");
    options.push_back("16777216");
  }
  for (const std::string& word : m_configurator.orbArgs()) {
    options.push_back(word);
  }
  return options;
}

void Manager::initORB() {
  std::vector<std::string> options = createORBOptions();
  std::vector<std::string> words(1, "manager");
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& w : words) {
    argv.push_back(&w[0]);
  }
  argv.push_back(0);
  int argc = static_cast<int>(words.size());
  try {
    m_pORB = CORBA::ORB_init(argc, argv.data());
    CORBA::Object_var obj = m_pORB->resolve_initial_references("RootPOA");
    m_pPOA = PortableServer::POA::_narrow(obj);
    m_pPOAManager = m_pPOA->the_POAManager();
  } catch (const CORBA::Exception& e) {
    std::cerr << "manager: cannot start the ORB with options \"" << coil::flatten(options)
              << "\": " << describe(e) << std::endl;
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

void Manager::startWorker() { m_worker = std::thread(&Manager::workerLoop, this); }

bool Manager::onWorkerThread() const { return std::this_thread::get_id() == m_worker.get_id(); }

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

void Manager::workerLoop() {
  PeriodicJob naming_update(
      m_namingManager != 0 && isYes(m_config.getProperty("naming.update.enable"), true),
      m_config.getProperty("naming.update.interval"), 10.0);
  const bool rebind = isYes(m_config.getProperty("naming.update.rebind"), false);
  // With manager.shutdown_auto, a manager without components ends itself.
  PeriodicJob auto_shutdown(isYes(m_config.getProperty("manager.shutdown_auto"), false) &&
                                !isYes(m_config.getProperty("manager.is_master"), false),
                            m_config.getProperty("manager.auto_shutdown_duration"), 10.0);

  for (;;) {
    pollfd fd;
    fd.fd = m_wakePipe[0];
    fd.events = POLLIN;
    ::poll(&fd, 1, pollTimeout(naming_update, auto_shutdown));
    char buffer[64];
    while (::read(m_wakePipe[0], buffer, sizeof(buffer)) > 0) {
    }

    if (g_signalled) {
      g_signalled = 0;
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
    if (auto_shutdown.due()) {
      std::lock_guard<std::mutex> lock(m_registryMutex);
      m_terminateRequested = m_terminateRequested || (m_components.empty() && m_deleting.empty());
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
      isYes(m_config.getProperty("manager.is_master"), false)) {
    return;
  }
  bool empty;
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    empty = m_components.empty() && m_deleting.empty();
  }
  if (empty) {
    terminate();
  }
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
  if (fname != 0) {
    m_module->unload(fname);
  }
}

void Manager::unloadAll() { m_module->unloadAll(); }

std::vector<coil::Properties> Manager::getLoadedModules() { return m_module->getLoadedModules(); }

std::vector<coil::Properties> Manager::getLoadableModules() {
  return m_module->getLoadableModules();
}

bool Manager::registerFactory(coil::Properties& profile, RtcNewFunc new_func,
                              RtcDeleteFunc delete_func) {
  std::lock_guard<std::mutex> lock(m_registryMutex);
  for (FactoryBase* factory : m_factories) {
    if (factory->profile().getProperty("implementation_id") ==
            profile.getProperty("implementation_id") &&
        matches(factory->profile(), profile)) {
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
    if (matches(factory->profile(), id)) {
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
    }
  }
  if (factory == 0) {
    RTC_ERROR(("createComponent: no factory for \"%s\"", comp_args));
    return 0;
  }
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

  if (comp->initialize() != RTC::RTC_OK) {
    RTC_ERROR(("createComponent: %s did not initialize", comp->getInstanceName()));
    comp->withdraw();
    destroyComponent(comp, factory);
    return 0;
  }
  registerComponent(comp, factory);
  bindNames(comp);
  return comp;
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

bool Manager::registerComponent(RTObject_impl* comp, FactoryBase* factory) {
  std::lock_guard<std::mutex> lock(m_registryMutex);
  for (const auto& entry : m_components) {
    if (entry.first == comp) {
      return false;
    }
  }
  m_components.push_back(std::make_pair(comp, factory));
  return true;
}

bool Manager::unregisterComponent(RTObject_impl* comp) {
  std::lock_guard<std::mutex> lock(m_registryMutex);
  for (auto it = m_components.begin(); it != m_components.end(); ++it) {
    if (it->first == comp) {
      m_components.erase(it);
      return true;
    }
  }
  return false;
}

FactoryBase* Manager::factoryOf(RTObject_impl* comp) {
  for (const auto& entry : m_components) {
    if (entry.first == comp) {
      return entry.second;
    }
  }
  return 0;
}

RTObject_impl* Manager::getComponent(const char* instance_name) {
  if (instance_name == 0) {
    return 0;
  }
  std::lock_guard<std::mutex> lock(m_registryMutex);
  for (const auto& entry : m_components) {
    if (std::string(entry.first->getInstanceName()) == instance_name) {
      return entry.first;
    }
  }
  return 0;
}

std::vector<RTObject_impl*> Manager::getComponents() {
  std::lock_guard<std::mutex> lock(m_registryMutex);
  std::vector<RTObject_impl*> comps;
  for (const auto& entry : m_components) {
    comps.push_back(entry.first);
  }
  return comps;
}

void Manager::cleanupComponent(RTObject_impl* comp) {
  unbindNames(comp);
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    FactoryBase* factory = 0;
    bool registered = false;
    for (auto it = m_components.begin(); it != m_components.end(); ++it) {
      if (it->first == comp) {
        factory = it->second;
        registered = true;
        m_components.erase(it);
        break;
      }
    }
    if (!registered || std::find(m_deleting.begin(), m_deleting.end(), comp) != m_deleting.end()) {
      return;
    }
    Finalized entry;
    entry.comp = comp;
    entry.factory = factory;
    m_finalized.push_back(entry);
  }
  wakeWorker();
}

void Manager::deleteComponent(RTObject_impl* comp) {
  FactoryBase* factory;
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    if (comp == 0 || std::find(m_deleting.begin(), m_deleting.end(), comp) != m_deleting.end()) {
      return;
    }
    bool registered = false;
    for (const auto& entry : m_components) {
      registered = registered || entry.first == comp;
    }
    if (!registered) {
      return;
    }
    factory = factoryOf(comp);
    m_deleting.push_back(comp);
  }
  if (comp->exit() != RTC::RTC_OK) {
    // Someone else is exiting it: wait until its finalize() is through.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(m_registryMutex);
        if (factoryOf(comp) == 0) {
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  destroyComponent(comp, factory);
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    m_deleting.erase(std::remove(m_deleting.begin(), m_deleting.end(), comp), m_deleting.end());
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
  std::vector<Finalized> finalized;
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    finalized.swap(m_finalized);
  }
  for (const Finalized& entry : finalized) {
    destroyComponent(entry.comp, entry.factory);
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

std::vector<std::string> Manager::namesOf(RTObject_impl* comp) {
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
  std::vector<std::string> names = namesOf(comp);
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    m_names[comp] = names;
  }
  for (const std::string& name : names) {
    m_namingManager->bindObject(name.c_str(), comp->getObjRef());
  }
}

void Manager::unbindNames(RTObject_impl* comp) {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    auto it = m_names.find(comp);
    if (it == m_names.end()) {
      return;
    }
    names = it->second;
    m_names.erase(it);
  }
  for (const std::string& name : names) {
    m_namingManager->unbindObject(name.c_str());
  }
}

}  // namespace RTC
