/*
 * Keeps named configuration sets in a property tree and copies their values, as text, into the
 * parameter objects handed over through addParam. Activating a set or changing the active one only
 * raises m_changed; the next update() without arguments does the copying, so parameters change at
 * a moment the caller picks. The overloads that take a set id copy at once and leave both the
 * active id and that flag alone. m_mutex guards the tree, the parameter list and the active id,
 * and the methods ending in Locked expect the caller to hold it.
 */
#include <rtm/ConfigAdmin.h>

namespace RTC {

namespace {

// Nodes such as conf.__widget__ describe parameters; they are not sets.
bool isHidden(const coil::Properties& node) { return node.name.compare(0, 2, "__") == 0; }

// Merges rather than replaces: a key that only the target has keeps its value.
void copyValues(coil::Properties& to, const coil::Properties& from) {
  for (const std::string& key : from.propertyNames()) {
    to.setProperty(key, from.getProperty(key));
  }
}

}  // namespace

ConfigAdmin::ConfigAdmin(coil::Properties& configsets)
    : m_configsets(configsets), m_activeId("default"), m_active(true), m_changed(false) {}

ConfigAdmin::~ConfigAdmin() {
  for (ConfigBase* param : m_params) {
    delete param;
  }
}

// Takes ownership: the destructor deletes each pointer in the list, so it must come from new and
// be added once.
void ConfigAdmin::addParam(ConfigBase* param) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_params.push_back(param);
}

void ConfigAdmin::update() {
  // Reading the flag without the lock keeps the call cheap when nothing changed. A change this
  // read does not see yet stays flagged for a later call.
  if (!m_changed.load(std::memory_order_relaxed)) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_active) {
    applyLocked(m_activeId);
  }
  // Cleared while the lock is still held. The setters raise the flag under the same lock, so a
  // change cannot slip in between the copy and this line and be lost.
  m_changed.store(false);
}

void ConfigAdmin::update(const char* config_set) {
  if (config_set == 0) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  applyLocked(config_set);
}

void ConfigAdmin::update(const char* config_set, const char* config_param) {
  if (config_set == 0 || config_param == 0) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  coil::Properties* set = findSetLocked(config_set);
  // Without the findNode check, a key the set lacks would overwrite the parameter with whatever
  // getProperty returns for it.
  if (set == 0 || set->findNode(config_param) == 0) {
    return;
  }
  for (ConfigBase* param : m_params) {
    if (param->name == config_param) {
      param->update(set->getProperty(config_param).c_str());
    }
  }
}

// Caller holds m_mutex. Parameters the set does not mention keep their present value, and an
// unknown set changes nothing. Each param->update runs under the lock, so it must not call back
// into this object.
void ConfigAdmin::applyLocked(const std::string& config_set) {
  coil::Properties* set = findSetLocked(config_set);
  if (set == 0) {
    return;
  }
  for (ConfigBase* param : m_params) {
    if (set->findNode(param->name) != 0) {
      param->update(set->getProperty(param->name).c_str());
    }
  }
}

// Caller holds m_mutex. Returns null for an empty id, an unknown id or a hidden node. The pointer
// refers into the tree, so use it only while the lock is held.
coil::Properties* ConfigAdmin::findSetLocked(const std::string& config_id) const {
  if (config_id.empty()) {
    return 0;
  }
  coil::Properties* set = m_configsets.hasKey(config_id.c_str());
  return (set != 0 && !isHidden(*set)) ? set : 0;
}

bool ConfigAdmin::isExist(const char* param_name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const ConfigBase* param : m_params) {
    if (param->name == param_name) {
      return true;
    }
  }
  return false;
}

bool ConfigAdmin::isActive() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_active;
}

bool ConfigAdmin::haveConfig(const char* config_id) const {
  if (config_id == 0) {
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  return findSetLocked(config_id) != 0;
}

std::string ConfigAdmin::getActiveId() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_activeId;
}

std::vector<std::string> ConfigAdmin::getParameterNames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> names;
  for (const ConfigBase* param : m_params) {
    names.push_back(param->name);
  }
  return names;
}

std::vector<coil::Properties> ConfigAdmin::getConfigurationSets() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<coil::Properties> sets;
  for (const coil::Properties* set : m_configsets.getLeaf()) {
    if (!isHidden(*set)) {
      sets.push_back(*set);
    }
  }
  return sets;
}

bool ConfigAdmin::getConfigurationSet(const char* config_id, coil::Properties& config_set) const {
  if (config_id == 0) {
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  coil::Properties* set = findSetLocked(config_id);
  if (set == 0) {
    return false;
  }
  config_set = *set;
  return true;
}

bool ConfigAdmin::getActiveConfigurationSet(coil::Properties& config_set) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_active) {
    return false;
  }
  coil::Properties* set = findSetLocked(m_activeId);
  if (set != 0) {
    config_set = *set;
  } else {
    // The active id need not have a set yet, as with the initial "default" before one is added; an
    // empty set of that name stands for it.
    config_set = coil::Properties(m_activeId.c_str());
  }
  return true;
}

bool ConfigAdmin::setConfigurationSetValues(const coil::Properties& config_set) {
  std::lock_guard<std::mutex> lock(m_mutex);
  coil::Properties* set = findSetLocked(config_set.name);
  if (set == 0) {
    return false;
  }
  copyValues(*set, config_set);
  // Only the active set feeds update(), so edits to another set raise no flag.
  if (m_active && config_set.name == m_activeId) {
    m_changed.store(true);
  }
  return true;
}

bool ConfigAdmin::addConfigurationSet(const coil::Properties& config_set) {
  const std::string& id = config_set.name;
  // A dot separates levels in a property key, so "a.b" would make b a child of a instead of a set
  // of its own. A name starting with two underscores would be hidden from findSetLocked.
  if (id.empty() || id.find('.') != std::string::npos || id.compare(0, 2, "__") == 0) {
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_configsets.hasKey(id.c_str()) != 0) {
    return false;
  }
  copyValues(m_configsets.getNode(id), config_set);
  return true;
}

bool ConfigAdmin::removeConfigurationSet(const char* config_id) {
  if (config_id == 0) {
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // The active set cannot be removed; another one has to be activated first.
  if (findSetLocked(config_id) == 0 || (m_active && m_activeId == config_id)) {
    return false;
  }
  // removeNode detaches the node and hands it over, so it is freed here.
  delete m_configsets.removeNode(config_id);
  return true;
}

bool ConfigAdmin::activateConfigurationSet(const char* config_id) {
  if (config_id == 0) {
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (findSetLocked(config_id) == 0) {
    return false;
  }
  m_activeId = config_id;
  m_active = true;
  m_changed.store(true);
  return true;
}

bool ConfigAdmin::setParameter(const char* param_name, const char* value) {
  if (param_name == 0 || *param_name == 0 || value == 0) {
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_active) {
    return false;
  }
  // getNode creates the set when the active id has none yet, so a parameter can be set before the
  // set itself was added.
  m_configsets.getNode(m_activeId).setProperty(param_name, value);
  m_changed.store(true);
  return true;
}

bool ConfigAdmin::getParameter(const char* param_name, std::string& value) const {
  if (param_name == 0) {
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  coil::Properties* set = m_active ? findSetLocked(m_activeId) : 0;
  if (set == 0 || set->findNode(param_name) == 0) {
    return false;
  }
  value = set->getProperty(param_name);
  return true;
}

}  // namespace RTC
