// A component's configuration through its SDO Configuration interface: its
// sets with their parameters (values as the strings they travel as, inside
// anys), the active set, a parameter changed in a set (applied again when
// that set is the active one), and a set made the active one. Every refusal
// is a Failure that names the component, the set and the parameter; an SDO
// exception's description is part of the message.
#ifndef PEER_CONFIGURATION_H
#define PEER_CONFIGURATION_H

#include <string>
#include <utility>
#include <vector>

#include <rtm/idl/RTCSkel.h>

namespace peer {

struct ConfigurationSet {
  std::string id;
  std::vector<std::pair<std::string, std::string>> parameters;
};

class Configuration {
 public:
  // label names the component in messages (its path).
  Configuration(RTC::RTObject_ptr component, const std::string& label);

  std::vector<ConfigurationSet> sets();
  // "" when no set is active.
  std::string activeSet();
  // set "" means the active one ("default" when none is).
  void setValue(const std::string& set, const std::string& param, const std::string& value);
  void activate(const std::string& set);

 private:
  SDOPackage::ConfigurationSet* findSet(const std::string& id);

  std::string label_;
  SDOPackage::Configuration_var config_;
};

}  // namespace peer

#endif
