/*
 * Makes a manager callable over CORBA: remote callers load modules, create and list components,
 * change the configuration and link managers into a tree of masters and slaves. Requests about
 * modules and components go to the RTC::Manager behind it, while listings also gather the answers
 * of the slaves. start activates the object, binds its names, begins periodic work and writes its
 * reference; stop undoes the links in an order that lets nothing come back. m_mutex guards the
 * master and slave lists and this class's configuration requests, and is released before calls to
 * other managers, because those may call back.
 */
#include <rtm/ManagerServant.h>

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <thread>

#include <omniORB4/omniORB.h>
#include <orbkit/describe.h>
#include <orbkit/endpoint.h>
#include <orbkit/periodic.h>

#include <coil/stringutil.h>
#include <rtm/Manager.h>
#include <rtm/ModuleManager.h>
#include <rtm/NVUtil.h>
#include <rtm/NamingManager.h>
#include <rtm/RTObject.h>

#include "YesNo.h"

namespace RTM {

using RTC::isYes;

namespace {

// Calls on other managers are bounded, so that a dead peer never holds a
// request or the shutdown for long: a forwarded create_component and the
// look-up of the master at start get this bound, the calls between a
// master and its slaves manager.slave_call_timeout (well inside a client's
// 5 s, so that a master with a dead slave still answers its clients).
const CORBA::ULong kPeerCallTimeoutMs = 5000;
// Used when manager.slave_call_timeout gives no usable period. The constructor turns seconds into
// milliseconds for omniORB, so 1.0 becomes 1000.
const double kSlaveCallTimeoutS = 1.0;
// How far a registration is followed down the slaves' slaves to find a
// loop.
const std::size_t kMaxManagersWalked = 64;

// Keys that decide which files a remote caller may load: fixed at start.
const char* const kFixedKeys[] = {"manager.modules.load_path", "manager.modules.abs_path_allowed",
                                  0};

RTM::ModuleProfileList* toProfileList(const std::vector<coil::Properties>& props) {
  // The _var frees the list if a copy throws; _retn then passes ownership to the caller, as CORBA
  // expects of a returned sequence.
  RTM::ModuleProfileList_var list = new RTM::ModuleProfileList;
  list->length(static_cast<CORBA::ULong>(props.size()));
  for (CORBA::ULong i = 0; i < props.size(); ++i) {
    NVUtil::copyFromProperties(list[i].properties, props[i]);
  }
  return list._retn();
}

std::string baseName(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  // "/opt/m/Foo.so" gives "Foo.so"; a path without a slash comes back whole.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string where(CORBA::Object_ptr mgr) {
  std::string address = orbkit::endpointOf(mgr);
  return address.empty() ? "a manager" : "the manager at " + address;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start and stop

ManagerServant::ManagerServant(RTC::Manager& mgr)
    : m_mgr(mgr),
      m_isMaster(isYes(mgr.getConfig().getProperty("manager.is_master"), false)),
      m_loadPath(coil::split(mgr.getConfig().getProperty("manager.modules.load_path"), ",", true)),
      m_slaveTimeoutMs(static_cast<CORBA::ULong>(
          1000.0 * orbkit::periodFrom(mgr.getConfig().getProperty("manager.slave_call_timeout"),
                                      kSlaveCallTimeoutS))) {}

ManagerServant::~ManagerServant() {}

// Returns 0 when the servant is switched off or cannot be activated. The order matters: activate
// sets m_objref, which the later steps publish, and bindNames creates m_naming, which
// startPeriodic looks at to decide whether to rebind.
ManagerServant* ManagerServant::start(RTC::Manager& mgr) {
  if (!isYes(mgr.getConfig().getProperty("manager.corba_servant"), true)) {
    return 0;
  }
  ManagerServant* servant = new ManagerServant(mgr);
  if (!servant->activate()) {
    // A servant is reference counted, so it is released by dropping the reference it was created
    // with and not by delete.
    servant->_remove_ref();
    return 0;
  }
  servant->bindNames();
  servant->startPeriodic();
  servant->writeRefFile();
  return servant;
}

bool ManagerServant::activate() {
  coil::Properties& conf = m_mgr.getConfig();
  CORBA::ORB_ptr orb = m_mgr.getORB();
  std::string name = conf.getProperty("manager.name");
  RTM::Manager_var master;
  try {
    // Objects in omniINSPOA can be reached by a corbaloc address whose key is the object id. The
    // id is manager.name, which is why the addresses built here and in forward end in that name.
    CORBA::Object_var obj = orb->resolve_initial_references("omniINSPOA");
    m_poa = PortableServer::POA::_narrow(obj);
    // A slave finds its master before it activates itself, so a slave without a master never
    // becomes callable.
    if (!m_isMaster) {
      std::string where = "corbaloc:iiop:" + conf.getProperty("corba.master_manager") + "/" + name;
      obj = orb->string_to_object(where.c_str());
      // The bound is set before _narrow, which may already have to contact the master.
      omniORB::setClientCallTimeout(obj, kPeerCallTimeoutMs);
      master = RTM::Manager::_narrow(obj);
      if (CORBA::is_nil(master)) {
        return false;
      }
    }
    PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId(name.c_str());
    m_poa->activate_object_with_id(id, this);
    PortableServer::POAManager_var poa_manager = m_poa->the_POAManager();
    poa_manager->activate();
    obj = m_poa->id_to_reference(id);
    m_objref = RTM::Manager::_narrow(obj);
  } catch (const CORBA::Exception&) {
    // No master answers (a slave then has no servant), or the object id is
    // taken.
    return false;
  }
  if (!CORBA::is_nil(master)) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_masters.push_back(master);
    }
    try {
      master->add_slave_manager(m_objref);
    } catch (const CORBA::SystemException&) {
      // The master went away meanwhile; it is dropped at the next call.
    }
  }
  return true;
}

void ManagerServant::bindNames() {
  coil::Properties& conf = m_mgr.getConfig();
  // Only a master is bound by name here. For a slave m_naming stays empty, which startPeriodic and
  // stop both test.
  if (!m_isMaster || !isYes(conf.getProperty("naming.enable"), true)) {
    return;
  }
  m_naming.reset(new RTC::NamingManager(m_mgr.getORB()));
  for (const std::string& server : coil::split(conf.getProperty("corba.nameservers"), ",", true)) {
    m_naming->registerNameServer(server.c_str());
  }
  // The manager's names take the components' format codes, %n being the
  // manager's instance name.
  coil::Properties self;
  self.setProperty("instance_name", conf.getProperty("manager.instance_name"));
  for (const std::string& format :
       coil::split(conf.getProperty("manager.naming_formats"), ",", true)) {
    m_naming->bindObject(m_mgr.formatString(format, self).c_str(), m_objref);
  }
}

void ManagerServant::startPeriodic() {
  coil::Properties& conf = m_mgr.getConfig();
  const bool rebind = m_naming && isYes(conf.getProperty("naming.update.enable"), true);
  // Without names to rebind and without a master to register with there is nothing to repeat, so
  // no periodic task is made.
  if (!rebind && copyOf(m_masters).empty()) {
    return;
  }
  // The task uses this, so stop has to end it before the servant is released.
  m_periodic.reset(new orbkit::Periodic);
  m_periodic->start(orbkit::periodFrom(conf.getProperty("naming.update.interval"), 10.0),
                    [this, rebind] {
                      if (rebind) {
                        // Binding again also covers a naming service that restarted empty.
                        m_naming->update(true);
                      }
                      registerWithMasters();
                    });
}

void ManagerServant::registerWithMasters() {
  // Works on a copy, so m_mutex is free during the remote calls. RTC_OK means that the master had
  // lost this slave, for example after askSlaves dropped it, so only that case is logged.
  for (RTM::Manager_var& master : copyOf(m_masters)) {
    try {
      // BAD_PARAMETER: the master still has this slave.
      if (master->add_slave_manager(m_objref) == RTC::RTC_OK) {
        std::cerr << "manager: registered again as a slave of " << where(master) << std::endl;
      }
    } catch (const CORBA::SystemException&) {
      // The master does not answer now; the next period tries again.
    }
  }
}

void ManagerServant::writeRefFile() {
  std::string path = m_mgr.getConfig().getProperty("manager.refstring_path");
  if (path.empty()) {
    return;
  }
  try {
    // The reference is turned into text before the file is opened, so a failure there leaves an
    // older file untouched.
    CORBA::String_var ior = m_mgr.getORB()->object_to_string(m_objref);
    // A folder that cannot be written leaves the reference unwritten: the
    // servant stays reachable by corbaloc and by name.
    std::ofstream out(path.c_str(), std::ios::trunc);
    out << ior.in();
  } catch (const CORBA::Exception&) {
  }
}

// Accepts the null that start may return. The caller must not use the pointer afterwards, as its
// reference is given up at the end.
void ManagerServant::stop(ManagerServant* servant) {
  if (servant == 0) {
    return;
  }
  // The periodic task ends first, or it could bind the names or register with the masters again
  // after they were undone below.
  if (servant->m_periodic) {
    servant->m_periodic->stop();
  }
  if (servant->m_naming) {
    servant->m_naming->unbindAll();
  }
  for (RTM::Manager_var& master : servant->copyOf(servant->m_masters)) {
    try {
      master->remove_slave_manager(servant->m_objref);
    } catch (const CORBA::SystemException&) {
    }
  }
  // This copy keeps the POA reachable through a reference of its own, whatever happens to the
  // servant's members.
  PortableServer::POA_var poa = servant->m_poa;
  try {
    PortableServer::ObjectId_var id = poa->servant_to_id(servant);
    poa->deactivate_object(id);
  } catch (const CORBA::Exception&) {
  }
  // The POA drops its own reference after the last request.
  servant->_remove_ref();
}

// ---------------------------------------------------------------------------
// Modules

std::string ManagerServant::findModule(const std::string& pathname) const {
  std::string name = coil::trim(pathname);
  // A remote caller may name a file only relative to the load path: "/lib/a.so", a URL and, below,
  // "x/../a.so" all give an empty string, which the callers treat as not found. "sub/a.so" passes
  // on to the search.
  if (name.empty() || name[0] == '/' || coil::isURL(name)) {
    return "";
  }
  for (const std::string& part : coil::split(name, "/")) {
    if (part == "..") {
      return "";
    }
  }
  // m_loadPath was read once in the constructor, so the search uses the folders set at start.
  return RTC::ModuleManager::findFile(name, m_loadPath);
}

// init_func is written only when the result is true; otherwise it keeps the caller's value.
bool ManagerServant::loadedModule(const std::string& path, std::string& init_func) {
  for (const coil::Properties& module : m_mgr.getLoadedModules()) {
    if (module.getProperty("file_path") == path) {
      init_func = module.getProperty("init_func");
      return true;
    }
  }
  return false;
}

RTC::ReturnCode_t ManagerServant::load_module(const char* pathname, const char* initfunc) {
  std::string path = findModule(pathname);
  if (path.empty()) {
    return RTC::BAD_PARAMETER;
  }
  std::string func = coil::trim(initfunc);
  if (func.empty()) {
    func = RTC::ModuleManager::getInitFuncName(path);
  }
  // The relative name: the module manager finds the same file in the same
  // load path, also where absolute paths are not allowed.
  m_mgr.load(coil::trim(pathname).c_str(), func.c_str());
  std::string loaded_func;
  // Manager::load returns nothing, so success is read back from the list of loaded modules. The
  // entry function has to agree too: a module already listed with a different one gives RTC_ERROR.
  return loadedModule(path, loaded_func) && loaded_func == func ? RTC::RTC_OK : RTC::RTC_ERROR;
}

RTC::ReturnCode_t ManagerServant::unload_module(const char* pathname) {
  std::string why;
  RTC::ReturnCode_t rc = m_mgr.unloadModule(pathname, why);
  if (rc != RTC::RTC_OK) {
    // The caller receives only a return code, so the reason for a refusal goes to this manager's
    // log.
    std::cerr << "manager: " << why << std::endl;
  }
  return rc;
}

RTM::ModuleProfileList* ManagerServant::get_loadable_modules() {
  std::vector<coil::Properties> modules = m_mgr.getLoadableModules();
  for (coil::Properties& module : modules) {
    std::string path = module.getProperty("file_path");
    // Adds the file name and the path under further keys to the copies returned by the manager;
    // file_path itself stays in the profile.
    module.setProperty("module_file_name", baseName(path));
    module.setProperty("module_file_path", path);
  }
  return toProfileList(modules);
}

RTM::ModuleProfileList* ManagerServant::get_loaded_modules() {
  return toProfileList(m_mgr.getLoadedModules());
}

RTM::ModuleProfileList* ManagerServant::get_factory_profiles() {
  return toProfileList(m_mgr.getFactoryProfiles());
}

// ---------------------------------------------------------------------------
// Components

RTC::RTObject_ptr ManagerServant::forward(const std::string& address, const std::string& args) {
  try {
    // The object key is this manager's own manager.name, so the other manager has to be active
    // under the same name to be found.
    std::string where =
        "corbaloc:iiop:" + address + "/" + m_mgr.getConfig().getProperty("manager.name");
    CORBA::Object_var obj = m_mgr.getORB()->string_to_object(where.c_str());
    omniORB::setClientCallTimeout(obj, kPeerCallTimeoutMs);
    RTM::Manager_var other = RTM::Manager::_narrow(obj);
    if (CORBA::is_nil(other)) {
      // An address without a usable manager, a timeout and any other system exception all end as a
      // nil reference, the same answer as a failed local creation.
      return RTC::RTObject::_nil();
    }
    return other->create_component(args.c_str());
  } catch (const CORBA::SystemException&) {
    return RTC::RTObject::_nil();
  }
}

// "Foo?manager=h:1&a=b" splits into id "Foo", address "h:1" and kept "a=b", and "Foo?a=b" is sent
// to h:1. Without the manager pair the receiver creates the component itself and does not forward
// it again.
RTC::RTObject_ptr ManagerServant::create_component(const char* module_name) {
  std::string args = module_name;
  std::string::size_type mark = args.find('?');
  std::string id = coil::trim(args.substr(0, mark));
  if (mark != std::string::npos) {
    // manager=host:port sends the request, without that pair, to the
    // manager there.
    std::vector<std::string> kept;
    std::string address;
    for (const std::string& pair : coil::split(args.substr(mark + 1), "&", true)) {
      if (pair.compare(0, 8, "manager=") == 0) {
        // The 8 characters are the length of "manager=". A later pair replaces an earlier one, and
        // an empty address means that the component is made here.
        address = pair.substr(8);
      } else {
        kept.push_back(pair);
      }
    }
    if (!address.empty()) {
      std::string rest = id;
      for (std::size_t i = 0; i < kept.size(); ++i) {
        rest += (i == 0 ? "?" : "&") + kept[i];
      }
      return forward(address, rest);
    }
  }
  RTC::RTObject_impl* comp = m_mgr.createComponent(args.c_str());
  if (comp == 0) {
    // No factory yet: the module named after the implementation id, when the
    // load path has it.
    std::vector<std::string> fields = coil::split(id, ":");
    // An id with five fields carries the implementation id in the fourth: "a:b:c:Foo:1" gives
    // "Foo". Any other form is taken as the implementation id itself.
    std::string impl = fields.size() == 5 ? fields[3] : id;
    std::string path = impl.empty() ? "" : findModule(impl + ".so");
    std::string init_func;
    // The module is loaded only if it is not loaded yet. Creation can also fail for other reasons,
    // such as a refused name, and loading again would not cure those.
    if (!path.empty() && !loadedModule(path, init_func)) {
      m_mgr.load((impl + ".so").c_str(), "");
      comp = m_mgr.createComponent(args.c_str());
    }
  }
  if (comp == 0) {
    return RTC::RTObject::_nil();
  }
  // The caller releases the reference it receives, so it gets a duplicate and the component keeps
  // its own.
  return RTC::RTObject::_duplicate(comp->getObjRef());
}

RTC::ReturnCode_t ManagerServant::delete_component(const char* instance_name) {
  // An unknown name is told apart here, since the result of the deletion itself is not looked at.
  if (m_mgr.getComponent(instance_name) == 0) {
    return RTC::BAD_PARAMETER;
  }
  m_mgr.deleteComponent(instance_name);
  return RTC::RTC_OK;
}

// Asks all slaves at once, so the wait is about that of the slowest: three dead slaves at 1 s each
// cost about 1 s, not 3. ask(i) runs on its own thread and must write only to data that belongs to
// index i.
void ManagerServant::askSlaves(const std::vector<RTM::Manager_var>& slaves, const char* call,
                               const std::function<void(std::size_t)>& ask) {
  // Sized before the threads start, so each writes its own element without a lock and the vector
  // never moves.
  std::vector<std::string> failures(slaves.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < slaves.size(); ++i) {
    // i is copied because the loop changes it; the rest may be captured by reference, as every
    // thread is joined before this method returns.
    threads.emplace_back([&, i] {
      try {
        ask(i);
      } catch (const CORBA::SystemException& e) {
        failures[i] = orbkit::describe(e);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (std::size_t i = 0; i < slaves.size(); ++i) {
    if (!failures[i].empty()) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Dropping a silent slave spares later listings its timeout. removeFrom needs m_mutex held
        // by its caller, and changing m_slaves does not disturb the copy being walked here.
        removeFrom(m_slaves, slaves[i]);
      }
      std::cerr << "manager: slave " << where(slaves[i]) << " did not answer " << call << " ("
                << failures[i] << "); it is dropped until it registers again" << std::endl;
    }
  }
}

RTC::RTCList* ManagerServant::get_components() {
  RTC::RTCList_var list = new RTC::RTCList;
  std::vector<RTC::RTObject_impl*> comps = m_mgr.getComponents();
  list->length(static_cast<CORBA::ULong>(comps.size()));
  for (CORBA::ULong i = 0; i < comps.size(); ++i) {
    list[i] = RTC::RTObject::_duplicate(comps[i]->getObjRef());
  }
  // A slave answers with its own slaves' components included, so one level of calls covers the
  // whole tree. This is also why add_slave_manager refuses loops.
  std::vector<RTM::Manager_var> slaves = copyOf(m_slaves);
  std::vector<RTC::RTCList_var> answers;
  for (std::size_t i = 0; i < slaves.size(); ++i) {
    // Every answer starts as an empty list, so a slave that fails adds nothing and the loop below
    // never meets a null list.
    answers.emplace_back(new RTC::RTCList);
  }
  askSlaves(slaves, "get_components",
            [&](std::size_t i) { answers[i] = slaves[i]->get_components(); });
  for (std::size_t k = 0; k < answers.size(); ++k) {
    CORBA::ULong n = list->length();
    list->length(n + answers[k]->length());
    for (CORBA::ULong i = 0; i < answers[k]->length(); ++i) {
      // The answer releases its references when it goes out of scope, so the joined list needs
      // duplicates. With 2 entries so far and 3 in the answer, they go to indexes 2 to 4.
      list[n + i] = RTC::RTObject::_duplicate(answers[k][i]);
    }
  }
  return list._retn();
}

RTC::ComponentProfileList* ManagerServant::get_component_profiles() {
  RTC::ComponentProfileList_var list = new RTC::ComponentProfileList;
  for (RTC::RTObject_impl* comp : m_mgr.getComponents()) {
    RTC::ComponentProfile_var profile = comp->get_component_profile();
    CORBA::ULong n = list->length();
    list->length(n + 1);
    // Assigning from in() copies the profile, which the _var still frees at the end of the turn.
    list[n] = profile.in();
  }
  std::vector<RTM::Manager_var> slaves = copyOf(m_slaves);
  std::vector<RTC::ComponentProfileList_var> answers;
  for (std::size_t i = 0; i < slaves.size(); ++i) {
    answers.emplace_back(new RTC::ComponentProfileList);
  }
  askSlaves(slaves, "get_component_profiles",
            [&](std::size_t i) { answers[i] = slaves[i]->get_component_profiles(); });
  for (std::size_t k = 0; k < answers.size(); ++k) {
    CORBA::ULong n = list->length();
    list->length(n + answers[k]->length());
    for (CORBA::ULong i = 0; i < answers[k]->length(); ++i) {
      // Profiles are structures and are copied whole, so unlike the references in get_components
      // they need no _duplicate.
      list[n + i] = answers[k][i];
    }
  }
  return list._retn();
}

// ---------------------------------------------------------------------------
// Configuration

RTM::ManagerProfile* ManagerServant::get_profile() {
  RTM::ManagerProfile_var profile = new RTM::ManagerProfile;
  // The same lock as in set_configuration, so the copy does not see a half-made change from there.
  // A missing "manager" node gives an empty profile.
  std::lock_guard<std::mutex> lock(m_mutex);
  coil::Properties* node = m_mgr.getConfig().findNode("manager");
  if (node != 0) {
    NVUtil::copyFromProperties(profile->properties, *node);
  }
  return profile._retn();
}

RTM::NVList* ManagerServant::get_configuration() {
  RTM::NVList_var list = new RTM::NVList;
  std::lock_guard<std::mutex> lock(m_mutex);
  NVUtil::copyFromProperties(list.inout(), m_mgr.getConfig());
  return list._retn();
}

RTC::ReturnCode_t ManagerServant::set_configuration(const char* name, const char* value) {
  // Each part of the key trimmed; an empty part ("a..b", a dot at either
  // end) is refused, and the protection holds whatever the case and for
  // anything below a protected key (which would hide its value).
  std::vector<std::string> parts = coil::split(name, ".");
  if (parts.empty()) {
    return RTC::BAD_PARAMETER;
  }
  std::string key;
  for (const std::string& part : parts) {
    if (part.empty()) {
      return RTC::BAD_PARAMETER;
    }
    key += (key.empty() ? "" : ".") + part;
  }
  std::string lower = key;
  coil::toLower(lower);
  for (int i = 0; kFixedKeys[i] != 0; ++i) {
    const std::string fixed = kFixedKeys[i];
    // The added dot limits the match to keys below the protected one:
    // "Manager.Modules.Load_Path.x" is refused, while "manager.modules.load_path_x" is not. Only
    // the comparison uses lower case; the key is stored as it was written.
    if (lower == fixed || lower.compare(0, fixed.size() + 1, fixed + ".") == 0) {
      return RTC::BAD_PARAMETER;
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_mgr.getConfig().setProperty(key, value);
  return RTC::RTC_OK;
}

// ---------------------------------------------------------------------------
// Masters and slaves

CORBA::Boolean ManagerServant::is_master() { return m_isMaster; }

std::vector<RTM::Manager_var> ManagerServant::copyOf(const std::vector<RTM::Manager_var>& list) {
  // The result is built before the guard is released, so callers get a consistent list that they
  // can walk without the lock during remote calls.
  std::lock_guard<std::mutex> lock(m_mutex);
  return list;
}

RTC::ReturnCode_t ManagerServant::addTo(std::vector<RTM::Manager_var>& list, RTM::Manager_ptr mgr) {
  // The caller holds m_mutex. The search repeats the one in listed because the lock was free
  // during the loop check, when another request may have added the same manager.
  for (const RTM::Manager_var& known : list) {
    if (known->_is_equivalent(mgr)) {
      return RTC::BAD_PARAMETER;
    }
  }
  RTM::Manager_var entry = RTM::Manager::_duplicate(mgr);
  omniORB::setClientCallTimeout(entry, m_slaveTimeoutMs);
  list.push_back(entry);
  return RTC::RTC_OK;
}

// Walks from one manager down through its slaves and tells whether target is met. The start counts
// too, so a manager offered to itself is found. If A has slave B and B has slave C, then C taking
// A as a slave walks A, B, C and is refused. Do not call it with m_mutex held: the walk may ask
// this very manager, whose answer takes that lock.
bool ManagerServant::reaches(RTM::Manager_ptr from, RTM::Manager_ptr target) {
  std::vector<RTM::Manager_var> seen;
  std::vector<RTM::Manager_var> next(1, RTM::Manager::_duplicate(from));
  // Each turn asks at most one manager, and a manager already seen is skipped, so an existing loop
  // ends the walk. After 64 managers the answer is false even if more are waiting.
  while (!next.empty() && seen.size() < kMaxManagersWalked) {
    RTM::Manager_var mgr = next.back();
    next.pop_back();
    if (mgr->_is_equivalent(target)) {
      return true;
    }
    bool known = false;
    for (const RTM::Manager_var& s : seen) {
      known = known || s->_is_equivalent(mgr);
    }
    if (known) {
      continue;
    }
    seen.push_back(mgr);
    omniORB::setClientCallTimeout(mgr, m_slaveTimeoutMs);
    try {
      RTM::ManagerList_var slaves = mgr->get_slave_managers();
      for (CORBA::ULong i = 0; i < slaves->length(); ++i) {
        next.push_back(RTM::Manager::_duplicate(slaves[i]));
      }
    } catch (const CORBA::SystemException&) {
      // A manager that does not answer adds no slaves to the walk.
    }
  }
  return false;
}

RTC::ReturnCode_t ManagerServant::removeFrom(std::vector<RTM::Manager_var>& list,
                                             RTM::Manager_ptr mgr) {
  // The caller holds m_mutex. The loop returns right after erase, which makes the iterator
  // invalid; addTo admits no duplicates, so one removal is enough.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->_is_equivalent(mgr)) {
      list.erase(it);
      return RTC::RTC_OK;
    }
  }
  return RTC::BAD_PARAMETER;
}

RTM::ManagerList* ManagerServant::get_master_managers() {
  std::vector<RTM::Manager_var> masters = copyOf(m_masters);
  RTM::ManagerList_var list = new RTM::ManagerList;
  list->length(static_cast<CORBA::ULong>(masters.size()));
  for (CORBA::ULong i = 0; i < masters.size(); ++i) {
    list[i] = RTM::Manager::_duplicate(masters[i]);
  }
  return list._retn();
}

RTM::ManagerList* ManagerServant::get_slave_managers() {
  std::vector<RTM::Manager_var> slaves = copyOf(m_slaves);
  RTM::ManagerList_var list = new RTM::ManagerList;
  list->length(static_cast<CORBA::ULong>(slaves.size()));
  for (CORBA::ULong i = 0; i < slaves.size(); ++i) {
    list[i] = RTM::Manager::_duplicate(slaves[i]);
  }
  return list._retn();
}

RTC::ReturnCode_t ManagerServant::add_master_manager(RTM::Manager_ptr mgr) {
  // A manager is never its own master or slave, nor the master of one of
  // its masters: requests would go round.
  if (CORBA::is_nil(mgr) || listed(m_masters, mgr)) {
    return RTC::BAD_PARAMETER;
  }
  // Walks down from this manager: a master found below it would close a loop. The lock is taken
  // only afterwards, since the walk starts with a request to this manager itself.
  if (reaches(m_objref, mgr)) {
    refuseLoop(mgr, "master");
    return RTC::BAD_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  return addTo(m_masters, mgr);
}

RTC::ReturnCode_t ManagerServant::remove_master_manager(RTM::Manager_ptr mgr) {
  if (CORBA::is_nil(mgr)) {
    return RTC::BAD_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  return removeFrom(m_masters, mgr);
}

// Takes m_mutex itself, unlike addTo and removeFrom, so it must not be called while the lock is
// held.
bool ManagerServant::listed(const std::vector<RTM::Manager_var>& list, RTM::Manager_ptr mgr) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const RTM::Manager_var& known : list) {
    if (known->_is_equivalent(mgr)) {
      return true;
    }
  }
  return false;
}

RTC::ReturnCode_t ManagerServant::add_slave_manager(RTM::Manager_ptr mgr) {
  // A slave that registers again every period is usually still listed and is answered here,
  // without the remote calls of the walk below.
  if (CORBA::is_nil(mgr) || listed(m_slaves, mgr)) {
    return RTC::BAD_PARAMETER;
  }
  // The reverse of the check for a master: the walk starts at the new slave, and finding this
  // manager below it would close a loop.
  if (reaches(mgr, m_objref)) {
    refuseLoop(mgr, "slave");
    return RTC::BAD_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  return addTo(m_slaves, mgr);
}

void ManagerServant::refuseLoop(RTM::Manager_ptr mgr, const char* role) {
  std::cerr << "manager: " << where(mgr) << " is not taken as a " << role << ": "
            << (std::string(role) == "slave" ? "this manager is that one or below it"
                                             : "it is this manager or below it")
            << " (a slave, or a slave of a slave), and every listing would go round" << std::endl;
}

RTC::ReturnCode_t ManagerServant::remove_slave_manager(RTM::Manager_ptr mgr) {
  if (CORBA::is_nil(mgr)) {
    return RTC::BAD_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  return removeFrom(m_slaves, mgr);
}

// ---------------------------------------------------------------------------
// The process

RTC::ReturnCode_t ManagerServant::fork() { return RTC::RTC_OK; }

RTC::ReturnCode_t ManagerServant::shutdown() {
  // The manager's helper thread does the work once this reply is sent.
  m_mgr.terminate();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t ManagerServant::restart() { return RTC::RTC_OK; }

CORBA::Object_ptr ManagerServant::get_service(const char*) { return CORBA::Object::_nil(); }

}  // namespace RTM
