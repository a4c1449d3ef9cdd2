// ConfigAdmin keeps a component's configuration sets and its bound
// parameters. The sets live in the component's properties under
// conf.<set>.<param> (conf.default.* from the profile, more from
// configuration files, query pairs or remote peers); a bound parameter
// couples a name to a variable of the component and the conversion from
// text into it. Applying a set converts the set's text for every bound
// parameter it names into the variable, and puts the bound default back
// when a conversion fails.
//
// Remote peers change sets from ORB threads through the SDO Configuration
// servant; such changes only mark the admin as changed. The component's
// own thread applies them with update() at its next configuration point,
// so a variable never changes while a callback runs. update() costs one
// relaxed atomic load when nothing changed.
#ifndef RTM_CONFIGADMIN_H
#define RTM_CONFIGADMIN_H

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <coil/Properties.h>
#include <coil/stringutil.h>

namespace RTC {

// One bound variable: its name, its default text and how text becomes a value.
class ConfigBase {
 public:
  ConfigBase(const char* name_, const char* def_val) : name(name_), default_value(def_val) {}
  virtual ~ConfigBase() {}
  // Converts val into the variable; on failure the default goes back in and
  // the result is false.
  virtual bool update(const char* val) = 0;

  const std::string name;
  const std::string default_value;
};

template <typename VarType>
class Config : public ConfigBase {
 public:
  typedef bool (*TransFunc)(VarType&, const char*);
  Config(const char* name_, VarType& var, const char* def_val, TransFunc trans)
      : ConfigBase(name_, def_val), m_var(var), m_trans(trans) {}
  virtual bool update(const char* val) {
    if (m_trans(m_var, val)) {
      return true;
    }
    m_trans(m_var, default_value.c_str());
    return false;
  }

 private:
  VarType& m_var;
  TransFunc m_trans;
};

class ConfigAdmin {
 public:
  // configsets is the component's "conf" node; it must outlive the admin.
  explicit ConfigAdmin(coil::Properties& configsets);
  ~ConfigAdmin();

  // Converts def_val into var at once and registers the binding. False (and
  // var untouched) when the name is already bound or def_val does not convert.
  template <typename VarType>
  bool bindParameter(const char* param_name, VarType& var, const char* def_val,
                     bool (*trans)(VarType&, const char*) = coil::stringTo) {
    if (param_name == 0 || def_val == 0 || isExist(param_name)) {
      return false;
    }
    if (!trans(var, def_val)) {
      return false;
    }
    addParam(new Config<VarType>(param_name, var, def_val, trans));
    return true;
  }

  // Applies the active set if it changed since the last update.
  void update();
  // Applies the named set now (every bound parameter present in it).
  void update(const char* config_set);
  // Applies one parameter of the named set now.
  void update(const char* config_set, const char* config_param);

  bool isExist(const char* param_name) const;
  bool isChanged() const { return m_changed.load(std::memory_order_relaxed); }
  bool isActive() const;
  bool haveConfig(const char* config_id) const;
  std::string getActiveId() const;

  // The bound parameter names, in binding order.
  std::vector<std::string> getParameterNames() const;
  // Copies of every set (named after the set id), in the order of the tree.
  std::vector<coil::Properties> getConfigurationSets() const;
  // False when there is no such set.
  bool getConfigurationSet(const char* config_id, coil::Properties& config_set) const;
  bool getActiveConfigurationSet(coil::Properties& config_set) const;
  // Sets the values of an existing set (config_set is named after the set
  // id); false when the set does not exist.
  bool setConfigurationSetValues(const coil::Properties& config_set);
  // Adds a new set; false when a set of that id exists.
  bool addConfigurationSet(const coil::Properties& config_set);
  // The active set cannot be removed.
  bool removeConfigurationSet(const char* config_id);
  bool activateConfigurationSet(const char* config_id);
  // One value of the active set; false when no set is active.
  bool setParameter(const char* param_name, const char* value);
  bool getParameter(const char* param_name, std::string& value) const;

 private:
  ConfigAdmin(const ConfigAdmin&);
  ConfigAdmin& operator=(const ConfigAdmin&);
  void addParam(ConfigBase* param);
  void applyLocked(const std::string& config_set);
  coil::Properties* findSetLocked(const std::string& config_id) const;

  coil::Properties& m_configsets;
  std::vector<ConfigBase*> m_params;
  std::string m_activeId;
  bool m_active;
  std::atomic<bool> m_changed;
  mutable std::mutex m_mutex;
};

}  // namespace RTC

#endif
