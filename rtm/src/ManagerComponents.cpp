// The manager's component registry: creating a component from its
// factory (instance name checked and held until it is registered), its
// record from registration to destruction (ComponentRecord's states in
// Manager.h), deletion and the destruction of components that finalized on
// their own.
#include <rtm/Manager.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#include <coil/stringutil.h>
#include <rtm/NamingManager.h>
#include <rtm/RTObject.h>

#include "ServantUtil.h"
#include "YesNo.h"

namespace RTC {

namespace {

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

}  // namespace

// Parses the argument, picks a factory under the lock and leaves the rest to createWith(). Returns
// null on any failure.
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
      // prop is a copy, so the settings laid over it for this component leave the factory's own
      // profile unchanged.
      prop = factory->profile();
      // Marks the factory as in use while the lock is released during the creation; the count is
      // taken back below whether or not a component came out.
      ++m_creating[factory];
    }
  }
  if (factory == 0) {
    RTC_ERROR(("createComponent: no factory for \"%s\"", comp_args));
    return 0;
  }
  // Runs without m_registryMutex: registerComponent() and others lock it on the way, and
  // std::mutex must not be locked twice by one thread.
  RTObject_impl* comp = createWith(factory, prop, query, comp_args);
  std::lock_guard<std::mutex> lock(m_registryMutex);
  --m_creating[factory];
  return comp;
}

RTObject_impl* Manager::createWith(FactoryBase* factory, coil::Properties& prop,
                                   const coil::Properties& query, const char* comp_args) {
  for (int i = 0; inherited_keys[i] != 0; ++i) {
    // The manager's value replaces one given in the factory's profile, but the arguments in query
    // are applied later.
    prop.setProperty(inherited_keys[i], m_config.getProperty(inherited_keys[i]));
  }

  RTObject_impl* comp = factory->create(this);
  if (comp == 0) {
    RTC_ERROR(("createComponent: the factory of \"%s\" made no component", comp_args));
    return 0;
  }
  // Settings are applied from general to specific: profile with inherited keys, then the request's
  // arguments, then the configuration files.
  comp->setProperties(prop);
  comp->setProperties(query);
  configureComponent(comp);

  // Read only now, because the arguments or a configuration file may have changed the instance
  // name.
  const std::string name = comp->getInstanceName();
  std::string why;
  // Holds the name while initialize() runs unlocked, so that a second creation cannot take it in
  // the meantime. The component has no record yet, so on failure it is only withdrawn and
  // destroyed.
  if (!reserveName(name, comp, why)) {
    std::cerr << "manager: no component made for \"" << comp_args << "\": " << why << std::endl;
    comp->withdraw();
    destroyComponent(comp, factory);
    return 0;
  }
  const bool initialized = comp->initialize() == RTC::RTC_OK;
  if (initialized) {
    // Registered before the reservation below is dropped. The other order would leave a moment in
    // which the name looks free.
    registerComponent(comp, factory);
  }
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    // The reservation ends on success and on failure alike; otherwise a failed creation would
    // block its name for good.
    m_pendingNames.erase(name);
  }
  if (!initialized) {
    RTC_ERROR(("createComponent: %s did not initialize", name.c_str()));
    comp->withdraw();
    destroyComponent(comp, factory);
    return 0;
  }
  // Names are bound last, once the component is initialized and has its record.
  bindNames(comp);
  return comp;
}

void Manager::configureComponent(RTObject_impl* comp) {
  coil::Properties& prop = comp->getProperties();
  std::string category = prop.getProperty("category");
  // With category "demo", type "Arm" and instance "Arm0", the keys are "demo.Arm.config_file" and
  // "demo.Arm0.config_file". Both files go into one set, the type's first and the instance's after
  // it.
  std::string keys[] = {category + "." + prop.getProperty("type_name") + ".config_file",
                        category + "." + prop.getProperty("instance_name") + ".config_file"};
  coil::Properties files;
  for (const std::string& key : keys) {
    std::string path = m_config.getProperty(key);
    if (path.empty()) {
      // No file is configured under this key, which is normal and not reported.
      continue;
    }
    ManagerConfig::loadFile(path, files, "component configuration file (" + key + ")");
  }
  comp->setProperties(files);
}

bool Manager::registerComponent(RTObject_impl* comp) {
  if (comp == 0) {
    return false;
  }
  // A null factory records that the manager did not make the component and must not destroy it.
  return registerComponent(comp, 0);
}

// The caller must hold m_registryMutex and keep it while using the iterator. A component without a
// record gives end().
Manager::Registry::iterator Manager::recordOf(RTObject_impl* comp) {
  return std::find_if(m_components.begin(), m_components.end(),
                      [comp](const ComponentRecord& record) { return record.comp == comp; });
}

bool Manager::noComponents() {
  std::lock_guard<std::mutex> lock(m_registryMutex);
  return std::all_of(m_components.begin(), m_components.end(), [](const ComponentRecord& record) {
    // Finalized components only wait to be destroyed and count as gone, so the result is true for
    // an empty registry and for one that holds nothing else.
    return record.state == ComponentRecord::FINALIZED;
  });
}

bool Manager::registerComponent(RTObject_impl* comp, FactoryBase* factory) {
  std::lock_guard<std::mutex> lock(m_registryMutex);
  // A component has at most one record; a second registration is refused and leaves the first as
  // it is.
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
    // The states FINALIZED and DELETING_DONE are passed over: those components have finished and
    // are about to be destroyed.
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

// Moves the record on when a component has finalized. A LIVE one becomes FINALIZED and is left for
// destroyFinalized(); one in DELETING becomes DELETING_DONE, and the deleteComponent() call
// waiting for it finishes the work.
void Manager::cleanupComponent(RTObject_impl* comp) {
  if (m_namingManager != 0) {
    // Names go first and outside the lock, so clients stop finding the component before its record
    // changes.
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
        // Wakes the wait in deleteComponent(), whose condition is this very state.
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
    // Only a LIVE record can be claimed. Setting DELETING under the same lock means that of two
    // callers one goes on and the other returns, so the component is not destroyed twice.
    if (comp == 0 || it == m_components.end() || it->state != ComponentRecord::LIVE) {
      return;
    }
    factory = it->factory;
    it->state = ComponentRecord::DELETING;
  }
  // Called without the lock, because cleanupComponent() needs it to move the record on.
  if (comp->exit() != RTC::RTC_OK) {
    // Someone else is exiting it: wait until its finalize() is through.
    std::unique_lock<std::mutex> lock(m_registryMutex);
    // Bounded by kReleaseTimeoutS, so an exit that hangs elsewhere cannot hold this caller
    // forever. A record that has vanished ends the wait too.
    m_registryCond.wait_for(lock, std::chrono::duration<double>(kReleaseTimeoutS), [this, comp] {
      Registry::iterator it = recordOf(comp);
      return it == m_components.end() || it->state == ComponentRecord::DELETING_DONE;
    });
  }
  destroyComponent(comp, factory);
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    // Looked up again, since the registry may have changed while the lock was released and the
    // earlier iterator may be stale.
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
  // A component registered without a factory belongs to whoever made it and is left alone.
  if (factory == 0) {
    return;
  }
  // Deleting a component while a request still runs in it would pull the object from under that
  // call, so after the time-out it is kept in memory instead.
  if (!comp->waitForRelease(kReleaseTimeoutS)) {
    std::cerr << "manager: " << comp->getInstanceName()
              << " is still serving a request; it is not deleted" << std::endl;
    return;
  }
  factory->destroy(comp);
}

bool Manager::destroyFinalized() {
  // The records are moved out under the lock and destroyed after it is released: waitForRelease()
  // can take seconds, and the registry must stay usable meanwhile.
  std::vector<ComponentRecord> finalized;
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (Registry::iterator it = m_components.begin(); it != m_components.end();) {
      if (it->state == ComponentRecord::FINALIZED) {
        finalized.push_back(*it);
        // erase() returns the next element, so the loop advances only in the other branch.
        it = m_components.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const ComponentRecord& record : finalized) {
    destroyComponent(record.comp, record.factory);
  }
  // Tells the caller whether any record was taken out, even if a component was still busy and was
  // not deleted.
  return !finalized.empty();
}

}  // namespace RTC
