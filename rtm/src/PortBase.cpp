#include <rtm/PortBase.h>

#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

#include <coil/UUID.h>
#include <rtm/NVUtil.h>

#include "ServantUtil.h"
#include "dataport/PortOrb.h"

namespace RTC {

namespace {

// A duplicate of a listed peer port with the protocol's call time limit, so
// that a hung peer cannot hold a protocol step forever.
PortService_ptr peerPort(PortService_ptr port) {
  PortService_ptr peer = PortService::_duplicate(port);
  if (!CORBA::is_nil(peer)) omniORB::setClientCallTimeout(peer, kProtocolCallTimeoutMs);
  return peer;
}

// The position of `self` in the profile's ports, or -1.
CORBA::Long indexOf(const ConnectorProfile& profile, PortService_ptr self) {
  for (CORBA::ULong i = 0; i < profile.ports.length(); ++i) {
    try {
      if (!CORBA::is_nil(profile.ports[i]) && profile.ports[i]->_is_equivalent(self)) {
        return static_cast<CORBA::Long>(i);
      }
    } catch (const CORBA::Exception&) {
      // An unusable entry is not this port.
    }
  }
  return -1;
}

// notify_disconnect on ports[first], ports[first+1], ... until one answers;
// `answered` tells whether any did.
ReturnCode_t notifyDisconnectFrom(const ConnectorProfile& profile, CORBA::ULong first,
                                  const char* connector_id, bool& answered) {
  answered = false;
  for (CORBA::ULong i = first; i < profile.ports.length(); ++i) {
    try {
      PortService_var peer = peerPort(profile.ports[i]);
      if (CORBA::is_nil(peer)) continue;
      const ReturnCode_t result = peer->notify_disconnect(connector_id);
      answered = true;
      return result;
    } catch (const CORBA::Exception&) {
      // This port is unreachable; the next one carries the notice on.
    }
  }
  return RTC_OK;
}

}  // namespace

PortBase::PortBase(const char* name)
    : m_connectionLimit(-1), m_servantState(NEW), m_cleanupStop(false) {
  m_profile.name = CORBA::string_dup((std::string("unknown.") + name).c_str());
  m_profile.owner = RTObject::_nil();
  // The reference exists from here on, but no servant answers to it until
  // activateServant(): a call that arrives meanwhile gets OBJECT_NOT_EXIST.
  CORBA::Object_var object = portPoa()->create_reference(::RTC::PortService::_PD_repoId);
  m_objref = ::RTC::PortService::_narrow(object);
  m_profile.port_ref = ::RTC::PortService::_duplicate(m_objref);
}

PortBase::~PortBase() { withdraw(); }

PortService_ptr PortBase::getPortRef() const {
  // Activation is no change of the port as its users see it.
  return const_cast<PortBase*>(this)->activateServant();
}

PortService_ptr PortBase::activateServant() {
  std::lock_guard<std::mutex> servant_guard(m_servantMutex);
  if (m_servantState == NEW) {
    m_servantState = ACTIVE;
    PortableServer::POA_ptr poa = portPoa();
    PortableServer::ObjectId_var oid = poa->reference_to_id(m_objref);
    poa->activate_object_with_id(oid, this);
  }
  return m_objref.in();
}

void PortBase::withdraw() {
  stopCleanup();
  std::lock_guard<std::mutex> servant_guard(m_servantMutex);
  if (m_servantState != ACTIVE) {
    m_servantState = WITHDRAWN;
    return;
  }
  m_servantState = WITHDRAWN;
  if (deactivateServant(portPoa(), this) && !waitReleased(this, kReleaseTimeoutS)) {
    std::cerr << "port " << getName() << ": a call is still running in it as it goes" << std::endl;
  }
}

const char* PortBase::getName() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_profile.name;
}

void PortBase::setName(const char* name) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_profile.name = CORBA::string_dup(name);
}

void PortBase::setOwner(RTObject_ptr owner) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_profile.owner = RTObject::_duplicate(owner);
}

const PortProfile& PortBase::getProfile() const { return m_profile; }

void PortBase::setConnectionLimit(int limit_value) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_connectionLimit = limit_value;
}

void PortBase::addProperty(const char* key, const char* value) {
  std::lock_guard<std::mutex> guard(m_mutex);
  const CORBA::ULong n = m_profile.properties.length();
  m_profile.properties.length(n + 1);
  m_profile.properties[n] = NVUtil::newNV(key, value);
}

void PortBase::appendInterface(const PortInterfaceProfile& profile) {
  std::lock_guard<std::mutex> guard(m_mutex);
  const CORBA::ULong n = m_profile.interfaces.length();
  m_profile.interfaces.length(n + 1);
  m_profile.interfaces[n] = profile;
}

bool PortBase::connectionLimitReached() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_connectionLimit >= 0 &&
         m_profile.connector_profiles.length() >= static_cast<CORBA::ULong>(m_connectionLimit);
}

bool PortBase::hasConnector(const char* connector_id) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  for (CORBA::ULong i = 0; i < m_profile.connector_profiles.length(); ++i) {
    if (std::strcmp(m_profile.connector_profiles[i].connector_id, connector_id) == 0) return true;
  }
  return false;
}

bool PortBase::findConnector(const char* connector_id, ConnectorProfile& out) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  for (CORBA::ULong i = 0; i < m_profile.connector_profiles.length(); ++i) {
    if (std::strcmp(m_profile.connector_profiles[i].connector_id, connector_id) == 0) {
      out = m_profile.connector_profiles[i];
      return true;
    }
  }
  return false;
}

void PortBase::storeConnector(const ConnectorProfile& connector_profile) {
  std::lock_guard<std::mutex> guard(m_mutex);
  ConnectorProfileList& list = m_profile.connector_profiles;
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    if (std::strcmp(list[i].connector_id, connector_profile.connector_id) == 0) {
      list[i] = connector_profile;
      return;
    }
  }
  const CORBA::ULong n = list.length();
  list.length(n + 1);
  list[n] = connector_profile;
}

void PortBase::eraseConnector(const char* connector_id) {
  std::lock_guard<std::mutex> guard(m_mutex);
  ConnectorProfileList& list = m_profile.connector_profiles;
  CORBA::ULong kept = 0;
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    if (std::strcmp(list[i].connector_id, connector_id) == 0) continue;
    if (kept != i) list[kept] = list[i];
    ++kept;
  }
  list.length(kept);
}

void PortBase::disconnectDeadPeers() {
  ConnectorProfileList connectors;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    connectors = m_profile.connector_profiles;
  }
  for (CORBA::ULong i = 0; i < connectors.length(); ++i) {
    bool dead = false;
    const ConnectorProfile& connector = connectors[i];
    for (CORBA::ULong p = 0; p < connector.ports.length() && !dead; ++p) {
      try {
        PortService_var peer = peerPort(connector.ports[p]);
        dead = CORBA::is_nil(peer) || peer->_non_existent();
      } catch (const CORBA::Exception&) {
        dead = true;
      }
    }
    if (dead) disconnect(connector.connector_id);
  }
}

PortProfile* PortBase::get_port_profile() {
  disconnectDeadPeers();
  std::lock_guard<std::mutex> guard(m_mutex);
  return new PortProfile(m_profile);
}

ConnectorProfileList* PortBase::get_connector_profiles() {
  disconnectDeadPeers();
  std::lock_guard<std::mutex> guard(m_mutex);
  return new ConnectorProfileList(m_profile.connector_profiles);
}

ConnectorProfile* PortBase::get_connector_profile(const char* connector_id) {
  disconnectDeadPeers();
  ConnectorProfile* profile = new ConnectorProfile();
  if (!findConnector(connector_id, *profile)) {
    profile->name = CORBA::string_dup("");
    profile->connector_id = CORBA::string_dup("");
  }
  return profile;
}

ReturnCode_t PortBase::connect(ConnectorProfile& connector_profile) {
  if (std::strlen(connector_profile.connector_id) == 0) {
    connector_profile.connector_id = CORBA::string_dup(coil::createUUID().c_str());
  } else if (hasConnector(connector_profile.connector_id)) {
    return PRECONDITION_NOT_MET;
  }
  if (connector_profile.ports.length() == 0) return BAD_PARAMETER;
  ReturnCode_t result = RTC_OK;
  try {
    PortService_var first = peerPort(connector_profile.ports[0]);
    if (CORBA::is_nil(first)) return BAD_PARAMETER;
    result = first->notify_connect(connector_profile);
  } catch (const CORBA::Exception&) {
    return BAD_PARAMETER;
  }
  if (result != RTC_OK) disconnect(connector_profile.connector_id);
  return result;
}

ReturnCode_t PortBase::notifyNext(ConnectorProfile& connector_profile) {
  const CORBA::Long index = indexOf(connector_profile, m_objref);
  if (index < 0) return BAD_PARAMETER;
  const CORBA::ULong next = static_cast<CORBA::ULong>(index) + 1;
  if (next >= connector_profile.ports.length()) return RTC_OK;
  try {
    PortService_var peer = peerPort(connector_profile.ports[next]);
    if (CORBA::is_nil(peer)) return BAD_PARAMETER;
    return peer->notify_connect(connector_profile);
  } catch (const CORBA::Exception&) {
    return BAD_PARAMETER;
  }
}

ReturnCode_t PortBase::notify_connect(ConnectorProfile& connector_profile) {
  const ReturnCode_t published = publishInterfaces(connector_profile);
  const ReturnCode_t next = notifyNext(connector_profile);
  const ReturnCode_t subscribed = subscribeInterfaces(connector_profile);
  storeConnector(connector_profile);
  if (published != RTC_OK) return published;
  if (next != RTC_OK) return next;
  return subscribed;
}

ReturnCode_t PortBase::disconnect(const char* connector_id) {
  ConnectorProfile profile;
  if (!findConnector(connector_id, profile)) return BAD_PARAMETER;
  if (profile.ports.length() == 0) return PRECONDITION_NOT_MET;
  bool answered = false;
  const ReturnCode_t result = notifyDisconnectFrom(profile, 0, connector_id, answered);
  return answered ? result : RTC_ERROR;
}

ReturnCode_t PortBase::notify_disconnect(const char* connector_id) {
  ConnectorProfile profile;
  if (!findConnector(connector_id, profile)) return BAD_PARAMETER;
  stopInterfaces(profile);
  const CORBA::Long index = indexOf(profile, m_objref);
  ReturnCode_t result = RTC_OK;
  if (index >= 0) {
    bool answered = false;
    result =
        notifyDisconnectFrom(profile, static_cast<CORBA::ULong>(index) + 1, connector_id, answered);
  }
  unsubscribeInterfaces(profile);
  eraseConnector(connector_id);
  return result;
}

void PortBase::stopInterfaces(const ConnectorProfile&) {}

ReturnCode_t PortBase::disconnect_all() {
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    for (CORBA::ULong i = 0; i < m_profile.connector_profiles.length(); ++i) {
      ids.push_back(static_cast<const char*>(m_profile.connector_profiles[i].connector_id));
    }
  }
  ReturnCode_t result = RTC_OK;
  for (const std::string& id : ids) {
    const ReturnCode_t one = disconnect(id.c_str());
    if (one != RTC_OK) result = one;
  }
  return result;
}

void PortBase::deactivate() {
  disconnect_all();
  withdraw();
}

void PortBase::dropConnectionLater(const std::string& connector_id) {
  std::lock_guard<std::mutex> guard(m_cleanupMutex);
  if (m_cleanupStop) return;
  m_cleanupQueue.push_back(connector_id);
  if (!m_cleanupThread.joinable()) {
    m_cleanupThread = std::thread(&PortBase::cleanupLoop, this);
  }
  m_cleanupCond.notify_one();
}

void PortBase::cleanupLoop() {
  std::unique_lock<std::mutex> lock(m_cleanupMutex);
  for (;;) {
    m_cleanupCond.wait(lock, [this] { return m_cleanupStop || !m_cleanupQueue.empty(); });
    if (m_cleanupStop) return;
    const std::string id = m_cleanupQueue.front();
    m_cleanupQueue.pop_front();
    lock.unlock();
    disconnect(id.c_str());
    lock.lock();
  }
}

void PortBase::stopCleanup() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> guard(m_cleanupMutex);
    m_cleanupStop = true;
    m_cleanupQueue.clear();
    worker.swap(m_cleanupThread);
  }
  m_cleanupCond.notify_all();
  if (worker.joinable()) worker.join();
}

}  // namespace RTC
