/*
 * Carries a component from construction to withdrawal: it registers itself and its configuration
 * servant with the POA, owns an execution context, keeps the port list and passes context events
 * to the component's callbacks. initialize() must succeed before exit() or finalize() is accepted;
 * exit() leaves the joined contexts and then calls finalize(), which ends in withdraw(). The on_*
 * methods run the callbacks through guarded(), which turns an exception into RTC_ERROR. m_mutex
 * covers the profile and the lists of ports and contexts; the life cycle methods copy those lists
 * under it and release it before they call ports or contexts.
 */
#include <rtm/RTObject.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <typeinfo>

#include <rtm/ExecutionContextBase.h>
#include <rtm/InPortBase.h>
#include <rtm/Manager.h>
#include <rtm/OutPortBase.h>
#include <rtm/PortBase.h>
#include <rtm/SdoConfiguration.h>

#include "ServantUtil.h"

namespace RTC {

namespace {

// Handles of contexts joined through attach_context start here.
const ExecutionContextHandle_t ECOTHER_OFFSET = 1000;

// Turns a mangled type name into readable text, so "St13runtime_error" becomes
// "std::runtime_error". __cxa_demangle allocates its result with malloc, hence the free(), which
// accepts the null of a failed call; the raw name is then used instead.
std::string demangle(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, 0, 0, &status);
  std::string result(status == 0 && text != 0 ? text : name);
  std::free(text);
  return result;
}

// The text that names the exception being handled.
std::string describeCurrentException() {
  try {
    // Rethrows the exception in flight so that its type picks the handler below. It must run
    // inside a catch block, because a bare throw with no exception in flight ends the program.
    // SystemException is listed before its base CORBA::Exception, which would otherwise take it.
    throw;
  } catch (const CORBA::SystemException& e) {
    char minor[32];
    // A minor code of 10 is printed as "0xa"; even a 64-bit value needs 19 characters with its
    // terminator, so 32 are enough.
    std::snprintf(minor, sizeof(minor), "0x%lx", static_cast<unsigned long>(e.minor()));
    std::string text = std::string("CORBA::") + e._name() + " (minor " + minor;
    // Null when the ORB has no name for this minor code; the number then stands alone.
    const char* minor_name = e.NP_minorString();
    if (minor_name != 0) {
      text += std::string(" ") + minor_name;
    }
    return text + ")";
  } catch (const CORBA::Exception& e) {
    return std::string("CORBA exception ") + e._rep_id();
  } catch (const std::exception& e) {
    // typeid on the reference gives the thrown class rather than std::exception, because
    // std::exception is polymorphic.
    return demangle(typeid(e).name()) + ": " + e.what();
  } catch (...) {
    return "an unknown exception";
  }
}

}  // namespace

// A null manager means the process-wide instance. The ORB and POA references are duplicated so
// that this object holds its own. m_configsets is built from the "conf" node of m_properties, so
// m_properties has to be constructed before it.
RTObject_impl::RTObject_impl(Manager* manager)
    : m_pManager(manager != 0 ? manager : &Manager::instance()),
      m_pORB(CORBA::ORB::_duplicate(m_pManager->getORB())),
      m_pPOA(PortableServer::POA::_duplicate(m_pManager->getPOA())),
      m_configsets(m_properties.getNode("conf")) {
  init();
}

// With this constructor m_pManager stays null, so finalize() skips cleanupComponent(). The
// contexts still come from Manager::instance().
RTObject_impl::RTObject_impl(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa)
    : m_pManager(0),
      m_pORB(CORBA::ORB::_duplicate(orb)),
      m_pPOA(PortableServer::POA::_duplicate(poa)),
      m_configsets(m_properties.getNode("conf")) {
  init();
}

// Shared by both constructors. m_created stays true until initialize() succeeds, and that is what
// keeps exit() and finalize() from running too early.
void RTObject_impl::init() {
  m_pSdoConfigImpl = 0;
  m_created = true;
  m_exiting = false;
  m_finalized = false;
  m_withdrawn = false;
  m_readAll = false;
  m_readAllCompletion = false;
  m_writeAll = false;
  m_writeAllCompletion = false;
  m_profile.instance_name = CORBA::string_dup("");
  m_profile.type_name = CORBA::string_dup("");
  m_profile.description = CORBA::string_dup("");
  m_profile.version = CORBA::string_dup("");
  m_profile.vendor = CORBA::string_dup("");
  m_profile.category = CORBA::string_dup("");
  m_profile.parent = ::RTC::RTObject::_nil();
  // The reference that comes with new belongs to this object and is given up by _remove_ref() in
  // the destructor.
  m_pSdoConfigImpl = new SDOPackage::Configuration_impl(m_configsets, m_pPOA);
  m_pSdoConfig = SDOPackage::Configuration::_duplicate(m_pSdoConfigImpl->getObjRef());
  // Registered after the configuration servant exists, since a remote call that arrives from here
  // on may ask for it.
  PortableServer::ObjectId_var id = m_pPOA->activate_object(this);
  CORBA::Object_var obj = m_pPOA->id_to_reference(id);
  m_objref = ::RTC::RTObject::_narrow(obj);
}

// withdraw() returns at once if finalize() has already run it; otherwise it takes a component that
// was never finalized off the POA here. It has to come before the wait, so that the contexts have
// been withdrawn before each one is waited for and deleted.
RTObject_impl::~RTObject_impl() {
  withdraw();
  for (ExecutionContextBase* ec : m_eclist) {
    // A context still serving a request is left alone rather than deleted under it.
    if (waitReleased(ec, kReleaseTimeoutS)) {
      Manager::instance().deleteContext(ec);
    }
  }
  // The POA deletes the configuration servant if a call still runs in it.
  m_pSdoConfigImpl->_remove_ref();
}

// Defaults for the callbacks a component does not supply. They report success, which matters for
// onInitialize(): any other result makes initialize() stop before the contexts start.
ReturnCode_t RTObject_impl::onInitialize() { return RTC::RTC_OK; }
ReturnCode_t RTObject_impl::onFinalize() { return RTC::RTC_OK; }
ReturnCode_t RTObject_impl::onStartup(RTC::UniqueId) { return RTC::RTC_OK; }
ReturnCode_t RTObject_impl::onShutdown(RTC::UniqueId) { return RTC::RTC_OK; }
ReturnCode_t RTObject_impl::onActivated(RTC::UniqueId) { return RTC::RTC_OK; }
ReturnCode_t RTObject_impl::onDeactivated(RTC::UniqueId) { return RTC::RTC_OK; }
ReturnCode_t RTObject_impl::onExecute(RTC::UniqueId) { return RTC::RTC_OK; }
ReturnCode_t RTObject_impl::onAborting(RTC::UniqueId) { return RTC::RTC_OK; }
ReturnCode_t RTObject_impl::onError(RTC::UniqueId) { return RTC::RTC_OK; }
ReturnCode_t RTObject_impl::onReset(RTC::UniqueId) { return RTC::RTC_OK; }
ReturnCode_t RTObject_impl::onStateUpdate(RTC::UniqueId) { return RTC::RTC_OK; }
ReturnCode_t RTObject_impl::onRateChanged(RTC::UniqueId) { return RTC::RTC_OK; }

// ---------------------------------------------------------------------------
// Life cycle

ReturnCode_t RTObject_impl::initialize() {
  {
    // The list test refuses a second call even when the first one failed in onInitialize():
    // m_created is still true then, but the context is already listed. A call that failed because
    // the context type was unknown leaves the list empty and may be repeated.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_created || !m_eclist.empty()) {
      return RTC::PRECONDITION_NOT_MET;
    }
  }
  std::string ec_type = m_properties.getProperty("exec_cxt.periodic.type");
  ExecutionContextBase* ec = Manager::instance().createContext(ec_type.c_str());
  if (ec == 0) {
    std::cerr << getInstanceName() << ": no execution context named \"" << ec_type << "\""
              << std::endl;
    return RTC::RTC_ERROR;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_eclist.push_back(ec);
  }
  // An unset or blank rate leaves the context at the rate it was created with.
  std::string rate_text = coil::trim(m_properties.getProperty("exec_cxt.periodic.rate"));
  if (!rate_text.empty()) {
    char* end = 0;
    double rate = std::strtod(rate_text.c_str(), &end);
    // The whole text must be a number: "1000Hz" stops the parse at "H" and is refused, as is a
    // value that set_rate() rejects. A bad rate is reported but does not fail the initialization.
    if (*end != '\0' || ec->set_rate(rate) != RTC::RTC_OK) {
      std::cerr << getInstanceName() << ": exec_cxt.periodic.rate " << rate_text
                << " is not a rate from " << ExecutionContextBase::kMinRateHz << " to "
                << ExecutionContextBase::kMaxRateHz << " Hz; the context runs at " << ec->get_rate()
                << " Hz" << std::endl;
    }
  }
  // The context is bound before onInitialize() is called but started only after it has succeeded.
  ec->bindComponent(this);

  ReturnCode_t ret = on_initialize();
  if (ret != RTC::RTC_OK) {
    // m_created is still true here, so exit() and finalize() refuse this component; the destructor
    // still withdraws it.
    return ret;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared before the contexts start, so that an exit() requested once they run is accepted.
    m_created = false;
  }
  // Walks a copy of the list, so m_mutex is free while start() runs and callbacks may use methods
  // that lock it.
  for (ExecutionContextBase* owned : getOwnedContextServants()) {
    owned->start();
  }
  return RTC::RTC_OK;
}

ReturnCode_t RTObject_impl::exit() {
  ExecutionContextServiceList others;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_created || m_exiting || m_finalized) {
      return RTC::PRECONDITION_NOT_MET;
    }
    // Never reset, so exit() goes through once. A second caller is turned away while the first is
    // still leaving its contexts.
    m_exiting = true;
    // Copied so that the remote calls below run without m_mutex; a context that answers
    // remove_component() by calling detach_context() would otherwise block on it.
    others = m_ecOther;
  }
  for (CORBA::ULong i = 0; i < others.length(); ++i) {
    // detach_context() leaves nil slots behind, and they have nobody to notify.
    if (CORBA::is_nil(others[i])) {
      continue;
    }
    try {
      others[i]->remove_component(m_objref);
    } catch (const CORBA::Exception&) {
      // A context that no longer answers has forgotten us anyway.
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Clears the entries of contexts that did not answer as well; finalize() would refuse to run
    // while one non-nil entry remains.
    m_ecOther.length(0);
  }
  return finalize();
}

ReturnCode_t RTObject_impl::finalize() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_created || m_finalized) {
      return RTC::PRECONDITION_NOT_MET;
    }
    // Nil slots count as detached: a list of two nil slots passes, while one nil and one live
    // reference is refused. exit() empties the list first, so this test concerns direct calls.
    for (CORBA::ULong i = 0; i < m_ecOther.length(); ++i) {
      if (!CORBA::is_nil(m_ecOther[i])) {
        return RTC::PRECONDITION_NOT_MET;
      }
    }
    // Set under the same lock as the test above, so of two concurrent callers one goes on to the
    // teardown.
    m_finalized = true;
  }
  // The order is deliberate: haltForExit() reaches every owned context before onFinalize() runs,
  // stop() follows it, and the servants leave the POA last. A failing onFinalize() does not cut
  // this short; its result is kept and returned at the end.
  std::vector<ExecutionContextBase*> owned = getOwnedContextServants();
  for (ExecutionContextBase* ec : owned) {
    ec->haltForExit(this);
  }
  ReturnCode_t ret = on_finalize();
  for (ExecutionContextBase* ec : owned) {
    ec->stop();
  }
  withdraw();
  if (m_pManager != 0) {
    // After this call only the local ret is used and no member is touched.
    m_pManager->cleanupComponent(this);
  }
  return ret;
}

void RTObject_impl::withdraw() {
  std::vector<PortEntry> ports;
  std::vector<ExecutionContextBase*> ecs;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both finalize() and the destructor come here; the flag makes the later call do nothing.
    if (m_withdrawn) {
      return;
    }
    m_withdrawn = true;
    ports = m_ports;
    ecs = m_eclist;
  }
  for (PortEntry& port : ports) {
    // Entries without a servant were added by reference only, so there is no servant here to
    // deactivate.
    if (port.servant != 0) {
      port.servant->deactivate();
    }
  }
  for (ExecutionContextBase* ec : ecs) {
    ec->withdraw();
  }
  // The component itself goes last, after its ports, its contexts and its configuration.
  deactivateServant(m_pPOA, m_pSdoConfigImpl);
  deactivateServant(m_pPOA, this);
}

// The timeout applies to each servant and not to the whole: a component with three local ports and
// a timeout of 2 s can take up to 8 s if every wait runs out.
bool RTObject_impl::waitForRelease(double timeout_s) {
  std::vector<PortEntry> ports;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ports = m_ports;
  }
  bool released = waitReleased(this, timeout_s);
  for (PortEntry& port : ports) {
    if (port.servant != 0) {
      // The wait stands before && so that it still happens after an earlier servant has timed out.
      released = waitReleased(port.servant, timeout_s) && released;
    }
  }
  return released;
}

CORBA::Boolean RTObject_impl::is_alive(ExecutionContext_ptr exec_context) {
  // True for owned and joined contexts alike; a nil or unknown context has the handle -1 and gives
  // false.
  return get_context_handle(exec_context) >= 0;
}

UniqueId RTObject_impl::bindContext(ExecutionContext_ptr exec_context) {
  // Yields nil when the object does not offer the ExecutionContextService interface, so -1 covers
  // that case as well as a nil argument.
  ExecutionContextService_var ecs = ExecutionContextService::_narrow(exec_context);
  if (CORBA::is_nil(ecs)) {
    return -1;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  CORBA::ULong n = m_ecMine.length();
  m_ecMine.length(n + 1);
  // _retn() hands the reference over to the sequence, so it is not released when ecs goes out of
  // scope. The index is the handle: the first context bound gets 0, the next 1.
  m_ecMine[n] = ecs._retn();
  return static_cast<UniqueId>(n);
}

std::vector<ExecutionContextBase*> RTObject_impl::getOwnedContextServants() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_eclist;
}

ExecutionContextHandle_t RTObject_impl::attach_context(ExecutionContext_ptr exec_context) {
  ExecutionContextService_var ecs = ExecutionContextService::_narrow(exec_context);
  if (CORBA::is_nil(ecs)) {
    return -1;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  CORBA::ULong n = m_ecOther.length();
  CORBA::ULong slot = n;
  // The first slot freed by detach_context() is used again. With slots A, nil, C a new context
  // takes slot 1 and gets handle 1001; with no free slot the list grows and the handle is 1003.
  for (CORBA::ULong i = 0; i < n; ++i) {
    if (CORBA::is_nil(m_ecOther[i])) {
      slot = i;
      break;
    }
  }
  if (slot == n) {
    m_ecOther.length(n + 1);
  }
  m_ecOther[slot] = ecs._retn();
  return ECOTHER_OFFSET + static_cast<ExecutionContextHandle_t>(slot);
}

ReturnCode_t RTObject_impl::detach_context(ExecutionContextHandle_t exec_handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Handle 1001 gives slot 1. The handle of an owned context, such as 0, gives a negative slot and
  // is refused, so owned contexts cannot be detached here.
  ExecutionContextHandle_t slot = exec_handle - ECOTHER_OFFSET;
  if (slot < 0 || slot >= static_cast<ExecutionContextHandle_t>(m_ecOther.length()) ||
      CORBA::is_nil(m_ecOther[slot])) {
    return RTC::BAD_PARAMETER;
  }
  // The slot is emptied instead of removed, because the handles of later contexts are their
  // positions and must not shift. Detaching the same handle again returns BAD_PARAMETER.
  m_ecOther[slot] = ExecutionContextService::_nil();
  return RTC::RTC_OK;
}

ExecutionContext_ptr RTObject_impl::get_context(ExecutionContextHandle_t exec_handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Handles 0 to 999 index the owned contexts, and those from 1000 on the joined ones. The caller
  // receives a reference of its own, which is nil for a detached slot or an unknown handle.
  if (exec_handle >= 0 && exec_handle < ECOTHER_OFFSET) {
    if (exec_handle < static_cast<ExecutionContextHandle_t>(m_ecMine.length())) {
      return ExecutionContext::_duplicate(m_ecMine[exec_handle]);
    }
  } else if (exec_handle >= ECOTHER_OFFSET) {
    ExecutionContextHandle_t slot = exec_handle - ECOTHER_OFFSET;
    if (slot < static_cast<ExecutionContextHandle_t>(m_ecOther.length())) {
      return ExecutionContext::_duplicate(m_ecOther[slot]);
    }
  }
  return ExecutionContext::_nil();
}

ExecutionContextList* RTObject_impl::get_owned_contexts() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The _var frees the list if filling it throws; _retn() then passes ownership to the caller.
  ExecutionContextList_var list = new ExecutionContextList();
  list->length(m_ecMine.length());
  for (CORBA::ULong i = 0; i < m_ecMine.length(); ++i) {
    list[i] = ExecutionContext::_duplicate(m_ecMine[i]);
  }
  return list._retn();
}

ExecutionContextList* RTObject_impl::get_participating_contexts() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ExecutionContextList_var list = new ExecutionContextList();
  for (CORBA::ULong i = 0; i < m_ecOther.length(); ++i) {
    // Nil slots are left out, so a position in the result is not a handle: slots A, nil, C return
    // A and C, with C at index 1 although its handle is 1002.
    if (!CORBA::is_nil(m_ecOther[i])) {
      CORBA::ULong n = list->length();
      list->length(n + 1);
      list[n] = ExecutionContext::_duplicate(m_ecOther[i]);
    }
  }
  return list._retn();
}

ExecutionContextHandle_t RTObject_impl::get_context_handle(ExecutionContext_ptr cxt) {
  if (CORBA::is_nil(cxt)) {
    return -1;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  for (CORBA::ULong i = 0; i < m_ecMine.length(); ++i) {
    // No nil test is needed for owned contexts, because bindContext() refuses nil; joined ones can
    // be nil after a detach. _is_equivalent() compares references and may answer false for two
    // different references to one object.
    if (m_ecMine[i]->_is_equivalent(cxt)) {
      return static_cast<ExecutionContextHandle_t>(i);
    }
  }
  for (CORBA::ULong i = 0; i < m_ecOther.length(); ++i) {
    if (!CORBA::is_nil(m_ecOther[i]) && m_ecOther[i]->_is_equivalent(cxt)) {
      return ECOTHER_OFFSET + static_cast<ExecutionContextHandle_t>(i);
    }
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Component actions: the callbacks, guarded

template <class Callback>
ReturnCode_t RTObject_impl::guarded(const char* name, Callback callback) {
  // Runs a callback so that no exception escapes into the context that called it; whatever is
  // thrown comes back as RTC_ERROR.
  try {
    return callback();
  } catch (...) {
    // Must stay inside the handler, since describeCurrentException() rethrows the exception being
    // handled. The line is assembled first and written in one insertion, so output from other
    // threads is less likely to break it up.
    std::string line = std::string(getInstanceName()) + ": " + name + " raised " +
                       describeCurrentException() + "\n";
    std::cerr << line << std::flush;
    return RTC::RTC_ERROR;
  }
}

ReturnCode_t RTObject_impl::on_initialize() {
  ReturnCode_t ret = guarded("onInitialize", [this] { return onInitialize(); });
  // Parameters are applied only after onInitialize() has succeeded.
  if (ret == RTC::RTC_OK) {
    std::string active = m_properties.getProperty("configuration.active_config", "default");
    // An active_config naming an existing set activates and applies that set. A name with no such
    // set falls back to "default" without an error.
    if (active != "default" && m_configsets.haveConfig(active.c_str())) {
      m_configsets.activateConfigurationSet(active.c_str());
      m_configsets.update(active.c_str());
    } else {
      m_configsets.update("default");
    }
  }
  return ret;
}

ReturnCode_t RTObject_impl::on_finalize() {
  return guarded("onFinalize", [this] { return onFinalize(); });
}

ReturnCode_t RTObject_impl::on_startup(ExecutionContextHandle_t exec_handle) {
  return guarded("onStartup", [&] { return onStartup(exec_handle); });
}

ReturnCode_t RTObject_impl::on_shutdown(ExecutionContextHandle_t exec_handle) {
  return guarded("onShutdown", [&] { return onShutdown(exec_handle); });
}

ReturnCode_t RTObject_impl::on_activated(ExecutionContextHandle_t exec_handle) {
  ReturnCode_t ret = guarded("onActivated", [&] {
    // Pending parameter changes are applied before the callback sees them. As this is inside the
    // guard, an exception from update() is reported under onActivated and skips the callback.
    m_configsets.update();
    return onActivated(exec_handle);
  });
  std::vector<PortEntry> ports;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copied so that the ports are called without m_mutex. This step does not look at ret, which
    // is passed on unchanged.
    ports = m_ports;
  }
  for (PortEntry& port : ports) {
    if (port.servant != 0) {
      port.servant->activateInterfaces();
    }
  }
  return ret;
}

ReturnCode_t RTObject_impl::on_deactivated(ExecutionContextHandle_t exec_handle) {
  std::vector<PortEntry> ports;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ports = m_ports;
  }
  // The reverse of on_activated(): the interfaces are deactivated first and the callback runs
  // after them.
  for (PortEntry& port : ports) {
    if (port.servant != 0) {
      port.servant->deactivateInterfaces();
    }
  }
  return guarded("onDeactivated", [&] { return onDeactivated(exec_handle); });
}

ReturnCode_t RTObject_impl::on_aborting(ExecutionContextHandle_t exec_handle) {
  return guarded("onAborting", [&] { return onAborting(exec_handle); });
}

// on_error and on_state_update apply pending configuration changes whatever
// the callback did: a component whose callback keeps raising still gets
// the parameter that a tool sets to repair it.
ReturnCode_t RTObject_impl::on_error(ExecutionContextHandle_t exec_handle) {
  ReturnCode_t ret = guarded("onError", [&] { return onError(exec_handle); });
  m_configsets.update();
  return ret;
}

ReturnCode_t RTObject_impl::on_reset(ExecutionContextHandle_t exec_handle) {
  return guarded("onReset", [&] { return onReset(exec_handle); });
}

ReturnCode_t RTObject_impl::on_execute(ExecutionContextHandle_t exec_handle) {
  return guarded("onExecute", [&] {
    // The result of readAll() is not looked at, so onExecute() runs even when a port had nothing
    // to read.
    if (m_readAll) {
      readAll();
    }
    ReturnCode_t ret = onExecute(exec_handle);
    // Output is also written when onExecute() returns an error, but not when it throws, because
    // the exception leaves the lambda before this point.
    if (m_writeAll) {
      writeAll();
    }
    return ret;
  });
}

ReturnCode_t RTObject_impl::on_state_update(ExecutionContextHandle_t exec_handle) {
  ReturnCode_t ret = guarded("onStateUpdate", [&] { return onStateUpdate(exec_handle); });
  m_configsets.update();
  return ret;
}

ReturnCode_t RTObject_impl::on_rate_changed(ExecutionContextHandle_t exec_handle) {
  return guarded("onRateChanged", [&] { return onRateChanged(exec_handle); });
}

// ---------------------------------------------------------------------------
// Profile and ports

ComponentProfile* RTObject_impl::get_component_profile() {
  std::vector<PortEntry> ports;
  ComponentProfile_var profile = new ComponentProfile();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Assignment between string members copies the text, so the result does not depend on
    // m_profile once the lock is released.
    profile->instance_name = m_profile.instance_name;
    profile->type_name = m_profile.type_name;
    profile->description = m_profile.description;
    profile->version = m_profile.version;
    profile->vendor = m_profile.vendor;
    profile->category = m_profile.category;
    ports = m_ports;
  }
  profile->parent = ::RTC::RTObject::_nil();
  profile->port_profiles.length(static_cast<CORBA::ULong>(ports.size()));
  // The ports are asked after the lock is released, since a port known only by reference may live
  // in another process and answer slowly. Local ports are called directly through their servant.
  for (CORBA::ULong i = 0; i < ports.size(); ++i) {
    PortProfile_var port_profile = ports[i].servant != 0 ? ports[i].servant->get_port_profile()
                                                         : ports[i].ref->get_port_profile();
    // The sequence element takes a copy; port_profile frees the original.
    profile->port_profiles[i] = port_profile.in();
  }
  return profile._retn();
}

PortServiceList* RTObject_impl::get_ports() {
  std::lock_guard<std::mutex> lock(m_mutex);
  PortServiceList_var list = new PortServiceList();
  list->length(static_cast<CORBA::ULong>(m_ports.size()));
  for (CORBA::ULong i = 0; i < m_ports.size(); ++i) {
    list[i] = PortService::_duplicate(m_ports[i].ref);
  }
  return list._retn();
}

bool RTObject_impl::addPortEntry(PortBase* servant, PortService_ptr ref) {
  if (CORBA::is_nil(ref)) {
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const PortEntry& entry : m_ports) {
    // A port counts as present if either its servant or its reference matches. The servant test is
    // skipped for null, or else all ports added by reference would look alike.
    if ((servant != 0 && entry.servant == servant) || entry.ref->_is_equivalent(ref)) {
      return false;
    }
  }
  PortEntry entry;
  entry.servant = servant;
  // The entry needs a reference of its own, because the one passed in still belongs to the caller.
  entry.ref = PortService::_duplicate(ref);
  m_ports.push_back(entry);
  return true;
}

bool RTObject_impl::removePortEntry(PortBase* servant, PortService_ptr ref) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_ports.begin(); it != m_ports.end(); ++it) {
    // Either key is enough: callers with only a reference pass a null servant, and a nil reference
    // is never compared.
    if ((servant != 0 && it->servant == servant) ||
        (!CORBA::is_nil(ref) && it->ref->_is_equivalent(ref))) {
      m_ports.erase(it);
      // Takes the servant out of the lists that readAll() and writeAll() walk. A list that does
      // not hold it stays as it is.
      m_inports.erase(std::remove(m_inports.begin(), m_inports.end(), servant), m_inports.end());
      m_outports.erase(std::remove(m_outports.begin(), m_outports.end(), servant),
                       m_outports.end());
      return true;
    }
  }
  return false;
}

namespace {

// The port's properties: <prefix>.dataport, then <prefix>.<name> over it.
coil::Properties portProperties(const coil::Properties& comp, const std::string& prefix,
                                const char* name) {
  // A missing node contributes nothing, so the result may be empty. If <prefix>.dataport sets a
  // key to 8 and <prefix>.<name> sets it to 2, the port gets 2, and keys set only in the common
  // node remain.
  coil::Properties props;
  const coil::Properties* common = comp.findNode(prefix + ".dataport");
  if (common != 0) {
    props << *common;
  }
  const coil::Properties* own = comp.findNode(prefix + "." + name);
  if (own != 0) {
    props << *own;
  }
  return props;
}

}  // namespace

bool RTObject_impl::addInPort(const char* name, InPortBase& inport) {
  if (name == 0) {
    return false;
  }
  coil::Properties props;
  {
    // m_properties is read under the lock because setProperties() may be merging into it.
    std::lock_guard<std::mutex> lock(m_mutex);
    props = portProperties(m_properties, "port.inport", name);
  }
  // getInstanceName() locks m_mutex, which is not recursive, so it must be called with the lock
  // released. For instance "arm0" and port "in" the full name is "arm0.in".
  inport.setName((std::string(getInstanceName()) + "." + name).c_str());
  inport.setOwner(m_objref);
  if (!addPortEntry(&inport, inport.getPortRef())) {
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inports.push_back(&inport);
  }
  // Comes last, so a port that addPortEntry() refused is not initialized.
  inport.init(props);
  return true;
}

bool RTObject_impl::addOutPort(const char* name, OutPortBase& outport) {
  if (name == 0) {
    return false;
  }
  coil::Properties props;
  {
    // Same steps as addInPort(), but with the settings under port.outport and the list that
    // writeAll() uses.
    std::lock_guard<std::mutex> lock(m_mutex);
    props = portProperties(m_properties, "port.outport", name);
  }
  outport.setName((std::string(getInstanceName()) + "." + name).c_str());
  outport.setOwner(m_objref);
  if (!addPortEntry(&outport, outport.getPortRef())) {
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outports.push_back(&outport);
  }
  outport.init(props);
  return true;
}

void RTObject_impl::registerInPort(const char* name, InPortBase& inport) {
  // The register methods differ from their add counterparts in logging a failure instead of
  // returning it.
  if (!addInPort(name, inport)) {
    RTC_ERROR(("addInPort(%s) failed", name != 0 ? name : "(null)"));
  }
}

void RTObject_impl::registerOutPort(const char* name, OutPortBase& outport) {
  if (!addOutPort(name, outport)) {
    RTC_ERROR(("addOutPort(%s) failed", name != 0 ? name : "(null)"));
  }
}

bool RTObject_impl::addPort(PortBase& port) {
  std::string name(port.getName());
  std::string prefix = std::string(getInstanceName()) + ".";
  // The prefix is added only when it is missing: for instance "arm0", "svc" becomes "arm0.svc" and
  // "arm0.svc" stays. A name shorter than the prefix simply compares as different.
  if (name.compare(0, prefix.size(), prefix) != 0) {
    port.setName((prefix + name).c_str());
  }
  port.setOwner(m_objref);
  return addPortEntry(&port, port.getPortRef());
}

// The null servant marks a port known by reference only; activation, deactivation and withdrawal
// pass over it, and it is neither renamed nor given an owner.
bool RTObject_impl::addPort(PortService_ptr port) { return addPortEntry(0, port); }

void RTObject_impl::registerPort(PortBase& port) {
  if (!addPort(port)) {
    RTC_ERROR(("addPort(%s) failed", port.getName()));
  }
}

void RTObject_impl::registerPort(PortService_ptr port) {
  if (!addPort(port)) {
    RTC_ERROR(("addPort(<reference>) failed"));
  }
}

bool RTObject_impl::removeInPort(InPortBase& port) { return removePort(port); }

bool RTObject_impl::removeOutPort(OutPortBase& port) { return removePort(port); }

bool RTObject_impl::removePort(PortBase& port) {
  // Only a registered port is disconnected. The entry goes first, and disconnect_all() then runs
  // without m_mutex.
  if (!removePortEntry(&port, port.getPortRef())) {
    return false;
  }
  port.disconnect_all();
  return true;
}

bool RTObject_impl::removePort(PortService_ptr port) {
  // A nil reference with a null servant matches no entry, so the call below is reached with a
  // usable reference.
  if (!removePortEntry(0, port)) {
    return false;
  }
  try {
    port->disconnect_all();
  } catch (const CORBA::Exception&) {
    // The port's connections go with its process.
  }
  return true;
}

void RTObject_impl::deletePort(PortBase& port) { removePort(port); }

void RTObject_impl::deletePortByName(const char* port_name) {
  if (port_name == 0) {
    return;
  }
  PortBase* found = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const PortEntry& entry : m_ports) {
      // Compares the full name, so "arm0.in" matches where "in" does not. Ports held only by
      // reference are not considered.
      if (entry.servant != 0 && std::string(entry.servant->getName()) == port_name) {
        found = entry.servant;
        break;
      }
    }
  }
  // Removal waits until the lock is released, because removePort() takes it again.
  if (found != 0) {
    removePort(*found);
  }
}

bool RTObject_impl::readAll() {
  bool result = true;
  for (InPortBase* port : m_inports) {
    if (!port->read()) {
      result = false;
      // Without completion the first failure ends the round; with it the remaining ports are still
      // read. If the second of three ports fails, the third is read only with completion, and both
      // cases return false. With no ports the result is true.
      if (!m_readAllCompletion) {
        return false;
      }
    }
  }
  return result;
}

bool RTObject_impl::writeAll() {
  bool result = true;
  for (OutPortBase* port : m_outports) {
    if (!port->write()) {
      result = false;
      // Same rule as in readAll(), with its own completion flag.
      if (!m_writeAllCompletion) {
        return false;
      }
    }
  }
  return result;
}

void RTObject_impl::setReadAll(bool read, bool completion) {
  // The first flag switches the automatic call in on_execute(); completion also governs direct
  // calls of readAll().
  m_readAll = read;
  m_readAllCompletion = completion;
}

void RTObject_impl::setWriteAll(bool write, bool completion) {
  m_writeAll = write;
  m_writeAllCompletion = completion;
}

// ---------------------------------------------------------------------------
// SDO

SDOPackage::OrganizationList* RTObject_impl::get_owned_organizations() {
  // An empty list rather than null, since a CORBA operation may not return a null sequence.
  return new SDOPackage::OrganizationList();
}

char* RTObject_impl::get_sdo_id() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The SDO id is the instance name. The copy is the caller's to free, as CORBA requires for
  // returned strings.
  return CORBA::string_dup(m_profile.instance_name);
}

char* RTObject_impl::get_sdo_type() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The SDO type is taken from the description, not from type_name.
  return CORBA::string_dup(m_profile.description);
}

SDOPackage::DeviceProfile* RTObject_impl::get_device_profile() {
  // The configuration servant returns a copy made under its own lock; this puts it on the heap for
  // the caller to own.
  return new SDOPackage::DeviceProfile(m_pSdoConfigImpl->getDeviceProfile());
}

SDOPackage::ServiceProfileList* RTObject_impl::get_service_profiles() {
  return new SDOPackage::ServiceProfileList(m_pSdoConfigImpl->getServiceProfiles());
}

SDOPackage::ServiceProfile* RTObject_impl::get_service_profile(const char* id) {
  SDOPackage::ServiceProfile_var profile = new SDOPackage::ServiceProfile();
  // On a miss the exception leaves through profile, whose _var frees the allocation.
  if (!m_pSdoConfigImpl->getServiceProfile(id, profile.inout())) {
    throw SDOPackage::InvalidParameter("get_service_profile: no service profile with that id");
  }
  return profile._retn();
}

SDOPackage::SDOService_ptr RTObject_impl::get_sdo_service(const char* id) {
  SDOPackage::ServiceProfile profile;
  if (!m_pSdoConfigImpl->getServiceProfile(id, profile)) {
    throw SDOPackage::InvalidParameter("get_sdo_service: no service with that id");
  }
  // The local profile releases its reference on return, so the caller needs a duplicate.
  return SDOPackage::SDOService::_duplicate(profile.service);
}

SDOPackage::Configuration_ptr RTObject_impl::get_configuration() {
  return SDOPackage::Configuration::_duplicate(m_pSdoConfig);
}

SDOPackage::Monitoring_ptr RTObject_impl::get_monitoring() {
  throw SDOPackage::InterfaceNotImplemented("get_monitoring: no monitoring interface");
}

SDOPackage::OrganizationList* RTObject_impl::get_organizations() {
  return new SDOPackage::OrganizationList(m_pSdoConfigImpl->getOrganizations());
}

SDOPackage::NVList* RTObject_impl::get_status_list() { return new SDOPackage::NVList(); }

CORBA::Any* RTObject_impl::get_status(const char*) {
  // Consistent with get_status_list(), which is empty: no name can be valid.
  throw SDOPackage::InvalidParameter("get_status: the status list is empty");
}

// ---------------------------------------------------------------------------
// Names and properties

const char* RTObject_impl::getInstanceName() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Points into m_profile, so it holds only until setInstanceName() or setProperties() replaces
  // the string; copy it to keep it longer. The other name getters work the same way, and none may
  // be called with m_mutex held.
  return m_profile.instance_name;
}

void RTObject_impl::setInstanceName(const char* instance_name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The name is stored in the properties too, or the next refreshProfile() would bring the old one
  // back.
  m_properties.setProperty("instance_name", instance_name);
  m_profile.instance_name = CORBA::string_dup(instance_name);
  rtclog.setName(instance_name);
}

const char* RTObject_impl::getTypeName() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_profile.type_name;
}

const char* RTObject_impl::getDescription() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_profile.description;
}

const char* RTObject_impl::getVersion() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_profile.version;
}

const char* RTObject_impl::getVendor() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_profile.vendor;
}

const char* RTObject_impl::getCategory() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_profile.category;
}

void RTObject_impl::setProperties(const coil::Properties& prop) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Merges prop into the existing properties, then rebuilds the profile from the result so that
  // the two agree.
  m_properties << prop;
  refreshProfile();
}

void RTObject_impl::refreshProfile() {
  // The caller must hold m_mutex. Each string_dup() result is taken over by the member, which
  // frees its former text.
  m_profile.instance_name = CORBA::string_dup(m_properties.getProperty("instance_name").c_str());
  m_profile.type_name = CORBA::string_dup(m_properties.getProperty("type_name").c_str());
  m_profile.description = CORBA::string_dup(m_properties.getProperty("description").c_str());
  m_profile.version = CORBA::string_dup(m_properties.getProperty("version").c_str());
  m_profile.vendor = CORBA::string_dup(m_properties.getProperty("vendor").c_str());
  m_profile.category = CORBA::string_dup(m_properties.getProperty("category").c_str());
}

// Changes made through this reference reach m_profile only at the next refreshProfile().
coil::Properties& RTObject_impl::getProperties() { return m_properties; }

// Not duplicated: the reference stays owned by the component, and a caller that keeps it must
// duplicate it.
RTObject_ptr RTObject_impl::getObjRef() const { return m_objref; }

void RTObject_impl::updateParameters(const char* config_set) { m_configsets.update(config_set); }

}  // namespace RTC
