#include <rtm/Factory.h>

#include <rtm/RTObject.h>

namespace RTC {

FactoryBase::FactoryBase(const coil::Properties& profile) : m_Profile(profile), m_Number(0) {}

FactoryBase::~FactoryBase() {}

coil::Properties& FactoryBase::profile() { return m_Profile; }

int FactoryBase::number() { return m_Number; }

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
  ++m_Number;
  rtc->setProperties(m_Profile);
  std::string name = m_Profile.getProperty("type_name") + m_policy->onCreate(rtc);
  rtc->setInstanceName(name.c_str());
  return rtc;
}

void FactoryCXX::destroy(RTObject_impl* comp) {
  --m_Number;
  m_policy->onDelete(comp);
  m_Delete(comp);
}

}  // namespace RTC
