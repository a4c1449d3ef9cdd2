/*
 * Turns a textual component request into search keys and options, and makes components through
 * function pointers. parseComponentArgs() fills the id that matches() compares with a factory's
 * profile. FactoryCXX then creates the component, names it through its numbering policy and counts
 * it until destroy().
 */
#include <rtm/Factory.h>

#include <coil/stringutil.h>
#include <rtm/RTObject.h>

namespace RTC {

bool parseComponentArgs(const std::string& comp_args, coil::Properties& id,
                        coil::Properties& query) {
  // With "RTC:v:c:Arm:1.0?rate=5", the id part gives implementation_id "Arm" and the query gives
  // rate "5". A second '?' makes the argument malformed.
  std::string::size_type mark = comp_args.find('?');
  if (mark != std::string::npos && comp_args.find('?', mark + 1) != std::string::npos) {
    return false;
  }
  std::string id_part = coil::trim(comp_args.substr(0, mark));
  // Without a colon the whole id part is the implementation name; vendor, category and version
  // stay unset.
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
  for (const std::string& pair : coil::split(comp_args.substr(mark + 1), "&", true)) {
    coil::vstring kv = coil::split(pair, "=");
    // A pair such as "a" or "a=b=c" does not split into a key and a value, and is skipped without
    // failing the request.
    if (kv.size() == 2 && !kv[0].empty()) {
      query.setProperty(kv[0], kv[1]);
    }
  }
  return true;
}

FactoryBase::FactoryBase(const coil::Properties& profile) : m_Profile(profile), m_Number(0) {}

FactoryBase::~FactoryBase() {}

coil::Properties& FactoryBase::profile() { return m_Profile; }

int FactoryBase::number() { return m_Number; }

bool FactoryBase::matches(const coil::Properties& id) const {
  static const char* const keys[] = {"implementation_id", "vendor", "category", "version", 0};
  for (int i = 0; keys[i] != 0; ++i) {
    const std::string& wanted = id.getProperty(keys[i]);
    // A key left empty in id matches any value, so "Arm" alone finds a factory whatever its vendor
    // or version.
    if (!wanted.empty() && wanted != m_Profile.getProperty(keys[i])) {
      return false;
    }
  }
  return true;
}

FactoryCXX::FactoryCXX(const coil::Properties& profile, RtcNewFunc new_func,
                       RtcDeleteFunc delete_func, NumberingPolicy* policy)
    : FactoryBase(profile),
      m_New(new_func),
      m_Delete(delete_func),
      m_policy(policy != 0 ? policy : new DefaultNumberingPolicy()) {}

FactoryCXX::~FactoryCXX() { delete m_policy; }

RTObject_impl* FactoryCXX::create(Manager* mgr) {
  RTObject_impl* rtc = 0;
  try {
    rtc = m_New(mgr);
  } catch (...) {
    return 0;
  }
  if (rtc == 0) {
    return 0;
  }
  // Counted only once a component exists, so a failed creation leaves the number as it was.
  ++m_Number;
  rtc->setProperties(m_Profile);
  std::string name = m_Profile.getProperty("type_name") + m_policy->onCreate(rtc);
  rtc->setInstanceName(name.c_str());
  return rtc;
}

void FactoryCXX::destroy(RTObject_impl* comp) {
  --m_Number;
  // The policy gets the component pointer, so it must be told before the component is deleted.
  m_policy->onDelete(comp);
  m_Delete(comp);
}

}  // namespace RTC
