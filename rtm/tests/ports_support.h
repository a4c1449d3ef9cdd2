// Shared pieces of the data-port tests: a manager with its ORB for the
// process, connector profiles (the entries of a push connection are the
// peer library's), and a raw InPortCdr receiver written with the generated
// skeleton that records every put().
#ifndef RTM_TESTS_PORTS_SUPPORT_H
#define RTM_TESTS_PORTS_SUPPORT_H

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <rtm/Manager.h>
#include <rtm/NVUtil.h>
#include <rtm/RTC.h>

#include <peer/connection.h>

#include "testsupport/manager.h"

namespace portstest {

typedef std::vector<unsigned char> Bytes;
typedef std::vector<std::pair<std::string, std::string>> Entries;

// The process's manager, started once, serving on loopback. The ORB serves
// from its own threads once the POA manager is active; no thread runs
// ORB::run(), so nothing waits on the ORB when the test program exits.
inline void startManager() {
  static const bool started = [] {
    testsupport::startManager(
        "ports_test", {"-o", "naming.enable:NO", "-o", "corba.endpoints:127.0.0.1:"}, false);
    return true;
  }();
  (void)started;
}

inline CORBA::ORB_ptr orb() { return RTC::Manager::instance().getORB(); }
inline PortableServer::POA_ptr poa() { return RTC::Manager::instance().getPOA(); }

// A connector profile over `ports` with string entries.
inline RTC::ConnectorProfile profile(const std::vector<RTC::PortService_ptr>& ports,
                                     const Entries& entries, const char* id = "") {
  RTC::ConnectorProfile prof;
  prof.name = CORBA::string_dup("connector0");
  prof.connector_id = CORBA::string_dup(id);
  prof.ports.length(static_cast<CORBA::ULong>(ports.size()));
  for (CORBA::ULong i = 0; i < ports.size(); ++i) {
    prof.ports[i] = RTC::PortService::_duplicate(ports[i]);
  }
  for (const auto& entry : entries) {
    const CORBA::ULong n = prof.properties.length();
    prof.properties.length(n + 1);
    prof.properties[n] = NVUtil::newNV(entry.first.c_str(), entry.second.c_str());
  }
  return prof;
}

// The entries of a push connector profile as our programs make it.
inline Entries pushEntries(const char* subscription = "flush") {
  peer::PushOptions options;
  options.subscription = subscription;
  const RTC::ConnectorProfile push = peer::pushProfile("", RTC::PortServiceList(), options);
  Entries entries;
  for (CORBA::ULong i = 0; i < push.properties.length(); ++i) {
    const char* name = push.properties[i].name.in();
    entries.emplace_back(name, NVUtil::toString(push.properties, name));
  }
  return entries;
}

inline std::string stringEntry(const SDOPackage::NVList& list, const char* name) {
  return NVUtil::toString(list, name);
}

// An InPortCdr servant of the test's own that keeps what it is sent and
// answers with a chosen status.
class CaptureReceiver : public virtual POA_OpenRTM::InPortCdr,
                        public virtual PortableServer::RefCountServantBase {
 public:
  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override {
    std::lock_guard<std::mutex> guard(mutex_);
    received_.emplace_back(data.get_buffer(), data.get_buffer() + data.length());
    return answer_;
  }
  std::vector<Bytes> received() {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
  }
  void answer(OpenRTM::PortStatus status) {
    std::lock_guard<std::mutex> guard(mutex_);
    answer_ = status;
  }

 private:
  std::mutex mutex_;
  std::vector<Bytes> received_;
  OpenRTM::PortStatus answer_ = OpenRTM::PORT_OK;
};

// Activates a servant the test owns on the stack; withdraw() before it dies.
template <class Servant>
class Activated {
 public:
  Activated() {
    PortableServer::ObjectId_var oid = poa()->activate_object(&servant_);
    object_ = poa()->id_to_reference(oid);
  }
  ~Activated() { withdraw(); }
  void withdraw() {
    if (!active_) return;
    active_ = false;
    PortableServer::ObjectId_var oid = poa()->servant_to_id(&servant_);
    poa()->deactivate_object(oid);
  }
  Servant& servant() { return servant_; }
  CORBA::Object_ptr object() const { return object_.in(); }
  std::string ior() const {
    CORBA::String_var text = orb()->object_to_string(object_);
    return std::string(text);
  }

 private:
  Servant servant_;
  CORBA::Object_var object_;
  bool active_ = true;
};

// The type id an IOR string carries (the most-derived repository id).
inline std::string iorTypeId(const std::string& ior) {
  Bytes raw;
  for (std::size_t i = 4; i + 1 < ior.size(); i += 2) {
    raw.push_back(static_cast<unsigned char>(std::stoi(ior.substr(i, 2), nullptr, 16)));
  }
  if (raw.size() < 8) return "";
  const bool little = raw[0] == 1;
  const unsigned char* p = raw.data() + 4;
  const std::size_t length = little ? (p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24)
                                    : (p[3] | p[2] << 8 | p[1] << 16 | p[0] << 24);
  if (length == 0 || 8 + length > raw.size()) return "";
  return std::string(reinterpret_cast<const char*>(raw.data() + 8), length - 1);
}

}  // namespace portstest

#endif
