// Component factories. A module registers, for each component type, a
// profile (the component's static properties: implementation_id,
// type_name, vendor, category, version, conf.default.*) and two functions
// that make and destroy one instance. The factory numbers its instances
// through a NumberingPolicy and names each "<type_name><number>".
//
// A component is asked for by "<implementation_id>" or
// "RTC:<vendor>:<category>:<implementation_id>:<version>", optionally
// followed by "?key=value&key=value" pairs (parseComponentArgs); the
// factory whose profile matches the id makes it.
#ifndef RTM_FACTORY_H
#define RTM_FACTORY_H

#include <rtm/RTC.h>
#include <rtm/NumberingPolicy.h>

namespace RTC {

class Manager;
class RTObject_impl;

// Splits comp_args into the factory id (implementation_id, and vendor,
// category and version in the long form) and the query pairs. False for a
// malformed argument: a second '?', a long form without five fields or
// not starting with "RTC", an empty implementation_id.
bool parseComponentArgs(const std::string& comp_args, coil::Properties& id,
                        coil::Properties& query);

typedef RTObject_impl* (*RtcNewFunc)(Manager* manager);
typedef void (*RtcDeleteFunc)(RTObject_impl* rtc);

template <class _New>
RTObject_impl* Create(Manager* manager) {
  return new _New(manager);
}

// Destruction goes through the component's virtual destructor.
template <class _Delete>
void Delete(RTObject_impl* rtc) {
  delete rtc;
}

class FactoryBase {
 public:
  explicit FactoryBase(const coil::Properties& profile);
  virtual ~FactoryBase();
  // A new instance with its properties and instance name set, or 0.
  virtual RTObject_impl* create(Manager* mgr) = 0;
  virtual void destroy(RTObject_impl* comp) = 0;
  virtual coil::Properties& profile();
  // Whether the profile answers to id: every non-empty field of id
  // (implementation_id, vendor, category, version) equals the profile's.
  bool matches(const coil::Properties& id) const;
  // The number of living instances.
  virtual int number();

 protected:
  coil::Properties m_Profile;
  int m_Number;
};

class FactoryCXX : public FactoryBase {
 public:
  // The factory owns policy (0: a DefaultNumberingPolicy).
  FactoryCXX(const coil::Properties& profile, RtcNewFunc new_func, RtcDeleteFunc delete_func,
             NumberingPolicy* policy = 0);
  virtual ~FactoryCXX();
  // Calls new_func; 0 when it returns 0 or throws.
  virtual RTObject_impl* create(Manager* mgr);
  virtual void destroy(RTObject_impl* comp);
  // The function that makes an instance: the manager finds the module a
  // factory came from by where this function lives.
  RtcNewFunc newFunc() const { return m_New; }

 protected:
  RtcNewFunc m_New;
  RtcDeleteFunc m_Delete;
  NumberingPolicy* m_policy;

 private:
  FactoryCXX(const FactoryCXX&);
  FactoryCXX& operator=(const FactoryCXX&);
};

}  // namespace RTC

#endif
