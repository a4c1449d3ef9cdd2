// The manager's modules and factories: loading and unloading modules (an
// unload is refused while components of the module's factories exist),
// the component and execution-context factories, and the contexts made
// from them.
#include <rtm/Manager.h>

#include <algorithm>
#include <iostream>

#include <coil/stringutil.h>
#include <rtm/ExecutionContextBase.h>
#include <rtm/ModuleManager.h>
#include <rtm/RTObject.h>

namespace RTC {

// The recursive mutex stays held while the entry function runs, so that function may call back
// into load or unload on the same thread without blocking itself. A null file name does nothing,
// and a failure only goes to std::cerr: a caller that needs the outcome has to look at
// getLoadedModules afterwards.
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

// Picks the factories that came from this module, refuses while one of them is in use, then
// deletes them and unloads the file. m_moduleMutex is taken before m_registryMutex; code that
// needs both must keep this order, or two threads can block each other.
RTC::ReturnCode_t Manager::unloadModule(const std::string& fname, std::string& why) {
  std::lock_guard<std::recursive_mutex> modules(m_moduleMutex);
  const std::string path = m_module->loadedPath(coil::trim(fname));
  if (path.empty()) {
    why = "cannot unload " + fname + ": no such module is loaded";
    return RTC::BAD_PARAMETER;
  }
  std::vector<FactoryBase*> own;
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (FactoryBase* factory : m_factories) {
      FactoryCXX* cxx = dynamic_cast<FactoryCXX*>(factory);
      // A factory belongs to the module that contains its creation function. A factory that is not
      // a FactoryCXX offers no such address here and is left alone.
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
      // A creation under way counts as a user too, since unloading would take away the code it is
      // running.
      if (m_creating[factory] > 0) {
        users.push_back("one being created");
      }
    }
    if (!users.empty()) {
      why = "cannot unload " + path + ": its components " + coil::flatten(users) +
            " still exist (delete them first)";
      return RTC::PRECONDITION_NOT_MET;
    }
    // The check and the removal share one hold of m_registryMutex, so a thread that looks up a
    // factory under that lock cannot start using one in between.
    for (FactoryBase* factory : own) {
      m_factories.erase(std::find(m_factories.begin(), m_factories.end(), factory));
      m_creating.erase(factory);
    }
  }
  // No one finds these factories any more; the module's code runs no more.
  for (FactoryBase* factory : own) {
    // The factories go before the library does, because they hold pointers to functions inside it.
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

// Returns false only when a factory has the same implementation_id and also matches the profile;
// one test alone does not block the registration. The new factory is owned by m_factories until
// unloadModule deletes it.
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
    // Each profile is copied under the lock, so the caller keeps no pointer to a factory that an
    // unload may delete.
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

// Returns the first match in order of registration, or 0. It takes no lock itself, although
// m_factories is otherwise guarded by m_registryMutex.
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
  // With "Periodic?rate=10" the name is "Periodic"; without a '?', find gives npos and substr
  // takes the whole string.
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
  // Remembers the maker, so that deleteContext hands the context back to the same factory.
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
      // The entry is taken out under the lock, but the context is destroyed after the lock is
      // released, so its destruction may use methods that take m_registryMutex.
      m_contexts.erase(it);
    }
  }
  if (factory != 0) {
    factory->destroy(ec);
  } else {
    delete ec;
  }
}

}  // namespace RTC
