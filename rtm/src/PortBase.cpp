/*
 * Implements a component port as a CORBA servant that keeps a list of connections and agrees on
 * them with its peers. connect() hands the profile to the first listed port; notify_connect() runs
 * along the ports in order and back, and a failure is undone by notify_disconnect calls.
 * disconnect() takes the connection out first, then tells each peer itself. m_mutex covers the
 * connections and their index and is not held during remote calls, since peers call back into the
 * port. Calls are answered from activateServant() until withdraw(), and a worker thread handles
 * deferred disconnects.
 */
#include <rtm/PortBase.h>

#include <cerrno>
#include <cstdlib>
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
      // The port that answered passes the notice on itself, so the loop ends here. With ports A,
      // B, C, D and A starting at B, an unreachable B leaves C to answer and C to tell D.
      return result;
    } catch (const CORBA::Exception&) {
      // This port is unreachable; the next one carries the notice on.
    }
  }
  return RTC_OK;
}

// notify_disconnect on every listed port other than `self`, each on its
// own, so that a peer that passes nothing on cannot keep the others
// connected. The result of the first that answers; RTC_ERROR when there
// were others and none answered.
ReturnCode_t notifyOthers(const ConnectorProfile& profile, PortService_ptr self,
                          const char* connector_id) {
  bool any_other = false;
  bool answered = false;
  ReturnCode_t result = RTC_OK;
  for (CORBA::ULong i = 0; i < profile.ports.length(); ++i) {
    if (!CORBA::is_nil(profile.ports[i])) {
      try {
        if (profile.ports[i]->_is_equivalent(self)) continue;
      } catch (const CORBA::Exception&) {
        // Not this port.
      }
    }
    // A nil entry counts as another port too, so a list of this port and one nil entry ends in
    // RTC_ERROR.
    any_other = true;
    try {
      PortService_var peer = peerPort(profile.ports[i]);
      if (CORBA::is_nil(peer)) continue;
      const ReturnCode_t one = peer->notify_disconnect(connector_id);
      if (!answered) result = one;
      answered = true;
    } catch (const CORBA::Exception&) {
      // Unreachable: it learns of the end when it next calls this port.
    }
  }
  return any_other && !answered ? RTC_ERROR : result;
}

// True when the profile names one port twice (nil entries aside).
bool namesAPortTwice(const ConnectorProfile& profile) {
  const CORBA::ULong n = profile.ports.length();
  for (CORBA::ULong i = 0; i < n; ++i) {
    if (CORBA::is_nil(profile.ports[i])) continue;
    for (CORBA::ULong j = i + 1; j < n; ++j) {
      if (CORBA::is_nil(profile.ports[j])) continue;
      try {
        if (profile.ports[i]->_is_equivalent(profile.ports[j])) return true;
      } catch (const CORBA::Exception&) {
        // An unusable entry names no port.
      }
    }
  }
  return false;
}

}  // namespace

// Activation is left for later, so no remote call is dispatched into the port while this
// constructor runs. The name carries a prefix until setName() replaces it: "in" becomes
// "unknown.in".
PortBase::PortBase(const char* name)
    : m_connectionLimit(kDefaultConnectionLimit), m_servantState(NEW), m_cleanupStop(false) {
  m_profile.name = CORBA::string_dup((std::string("unknown.") + name).c_str());
  m_profile.owner = RTObject::_nil();
  // The reference exists from here on, but no servant answers to it until
  // activateServant(): a call that arrives meanwhile gets OBJECT_NOT_EXIST.
  CORBA::Object_var object = portPoa()->create_reference(::RTC::PortService::_PD_repoId);
  m_objref = ::RTC::PortService::_narrow(object);
  m_profile.port_ref = ::RTC::PortService::_duplicate(m_objref);
}

// Connections are not ended here; deactivate() does that, and must run earlier if the peers are to
// be told.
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
    // Binding the servant to the id made in the constructor lets references handed out earlier
    // start working. After withdraw() the state is no longer NEW, so the port is not activated
    // again.
    poa->activate_object_with_id(oid, this);
  }
  return m_objref.in();
}

void PortBase::withdraw() {
  // The worker calls disconnect() on this object, so it is stopped before the servant goes.
  stopCleanup();
  std::lock_guard<std::mutex> servant_guard(m_servantMutex);
  if (m_servantState != ACTIVE) {
    // A port that was not yet activated also becomes WITHDRAWN, which bars a later activation. A
    // second call, as from the destructor after deactivate(), ends here.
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

// A negative value means no limit and 0 refuses each new connection. Lowering it below the present
// count ends no connection.
void PortBase::setConnectionLimit(int limit_value) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_connectionLimit = limit_value;
}

int PortBase::connectionLimit() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_connectionLimit;
}

void PortBase::takeConnectionLimit(const coil::Properties& prop) {
  const std::string text = prop.getProperty("connection_limit");
  if (text.empty()) return;
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol reports overflow through errno, so it is cleared first. "12x" fails on the leftover
  // character and "-1" on the range, so the property cannot lift the limit altogether.
  errno = 0;
  const long limit = std::strtol(begin, &end, 10);
  if (end == begin || *end != '\0' || errno != 0 || limit < 0 || limit > kMaxConnectionLimit) {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::cerr << "port " << m_profile.name.in() << ": connection_limit " << text
              << " is not a whole number from 0 to " << kMaxConnectionLimit << "; "
              << m_connectionLimit << " is kept" << std::endl;
    return;
  }
  setConnectionLimit(static_cast<int>(limit));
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

// The caller holds m_mutex. With a limit of 2 and connections a and b held, c is refused but b is
// not, since storing b again replaces its entry. The sign is tested before the cast, which would
// turn a negative limit into a huge number.
bool PortBase::atLimitLocked(const char* connector_id) const {
  return m_connectionLimit >= 0 &&
         m_connections.size() >= static_cast<std::size_t>(m_connectionLimit) &&
         m_connectionIndex.count(connector_id) == 0;
}

bool PortBase::atLimit(const char* connector_id) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return atLimitLocked(connector_id);
}

bool PortBase::refusedByLimit(const char* connector_id) {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (!atLimitLocked(connector_id)) return false;
  std::cerr << "port " << m_profile.name.in() << ": connection " << connector_id
            << " refused: the port holds its limit of " << m_connectionLimit
            << " connections (connection_limit)" << std::endl;
  return true;
}

bool PortBase::hasConnector(const char* connector_id) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_connectionIndex.count(connector_id) > 0;
}

// Copies the profile out, so the caller can make remote calls with it after the lock is released.
// `out` is untouched when the id is unknown.
bool PortBase::findConnector(const char* connector_id, ConnectorProfile& out) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  const auto found = m_connectionIndex.find(connector_id);
  if (found == m_connectionIndex.end()) return false;
  out = *found->second;
  return true;
}

// Lookup and removal share one lock, so of several threads ending the same connection just one
// gets the profile and does the teardown.
bool PortBase::takeConnector(const char* connector_id, ConnectorProfile& out) {
  std::lock_guard<std::mutex> guard(m_mutex);
  const auto found = m_connectionIndex.find(connector_id);
  if (found == m_connectionIndex.end()) return false;
  out = *found->second;
  m_connections.erase(found->second);
  m_connectionIndex.erase(found);
  return true;
}

void PortBase::storeConnector(const ConnectorProfile& connector_profile) {
  std::lock_guard<std::mutex> guard(m_mutex);
  const std::string id(connector_profile.connector_id);
  const auto found = m_connectionIndex.find(id);
  if (found != m_connectionIndex.end()) {
    *found->second = connector_profile;
    return;
  }
  // The index holds iterators into m_connections, so that container must keep them valid while
  // other entries come and go.
  m_connectionIndex[id] = m_connections.insert(m_connections.end(), connector_profile);
}

PortProfile* PortBase::get_port_profile() {
  std::lock_guard<std::mutex> guard(m_mutex);
  PortProfile* profile = new PortProfile(m_profile);
  profile->connector_profiles.length(static_cast<CORBA::ULong>(m_connections.size()));
  CORBA::ULong i = 0;
  for (const ConnectorProfile& connection : m_connections)
    profile->connector_profiles[i++] = connection;
  return profile;
}

ConnectorProfileList* PortBase::get_connector_profiles() {
  std::lock_guard<std::mutex> guard(m_mutex);
  ConnectorProfileList* list = new ConnectorProfileList();
  list->length(static_cast<CORBA::ULong>(m_connections.size()));
  CORBA::ULong i = 0;
  for (const ConnectorProfile& connection : m_connections) (*list)[i++] = connection;
  return list;
}

ConnectorProfile* PortBase::get_connector_profile(const char* connector_id) {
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
  if (connector_profile.ports.length() == 0 || namesAPortTwice(connector_profile)) {
    return BAD_PARAMETER;
  }
  ReturnCode_t result = RTC_OK;
  try {
    PortService_var first = peerPort(connector_profile.ports[0]);
    if (CORBA::is_nil(first)) return BAD_PARAMETER;
    result = first->notify_connect(connector_profile);
  } catch (const CORBA::Exception&) {
    result = BAD_PARAMETER;
  }
  if (result != RTC_OK) {
    // Whatever the ports did of it is undone: this port's part here, the
    // others' by their notify_disconnect.
    const std::string id(connector_profile.connector_id);
    ConnectorProfile own;
    // notify_connect() stores the connection even after a failed step, so it is found here if this
    // port got that far. Say A connects A, B and C, and C is at its limit: A and B have stored it,
    // A takes out its own and tells both others, and RTC_ERROR is still returned.
    if (takeConnector(id.c_str(), own)) {
      endWithOthers(own.ports.length() > 0 ? own : connector_profile, id.c_str());
    } else {
      notifyOthers(connector_profile, m_objref, id.c_str());
    }
  }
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

void PortBase::dropDeadPeers() {
  std::vector<ConnectorProfile> connections;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    connections.assign(m_connections.begin(), m_connections.end());
  }
  for (const ConnectorProfile& connection : connections) {
    bool dead = false;
    for (CORBA::ULong p = 0; p < connection.ports.length() && !dead; ++p) {
      if (CORBA::is_nil(connection.ports[p])) continue;
      try {
        if (connection.ports[p]->_is_equivalent(m_objref)) continue;
        PortService_var peer = ::RTC::PortService::_duplicate(connection.ports[p]);
        omniORB::setClientCallTimeout(peer, kProbeCallTimeoutMs);
        // True means the object is gone, and an exception, a timeout included, counts the same.
        // One dead peer ends the whole connection, even with others alive.
        dead = peer->_non_existent();
      } catch (const CORBA::Exception&) {
        dead = true;
      }
    }
    if (dead) disconnect(connection.connector_id);
  }
}

ReturnCode_t PortBase::notify_connect(ConnectorProfile& connector_profile) {
  // A port named twice would pass the profile on to itself without end.
  if (namesAPortTwice(connector_profile)) return BAD_PARAMETER;
  // A full port first lets go of connections whose peers are gone (a port
  // that only receives on a connection never learns it otherwise).
  if (atLimit(connector_profile.connector_id)) dropDeadPeers();
  if (refusedByLimit(connector_profile.connector_id)) return RTC_ERROR;
  // For ports A, B, C the publishing runs A, B, C and the subscribing C, B, A, so a port
  // subscribes with the profile as the later ports returned it. Each step runs even if an earlier
  // one failed, and the profile is stored, so that a later disconnect finds it and undoes the part
  // done.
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
  if (!takeConnector(connector_id, profile)) return BAD_PARAMETER;
  if (profile.ports.length() == 0) {
    unsubscribeInterfaces(profile);
    return PRECONDITION_NOT_MET;
  }
  return endWithOthers(profile, connector_id);
}

// Expects the connection already taken out of the list. Interfaces are stopped before the peers
// hear of it and unsubscribed after they have been told.
ReturnCode_t PortBase::endWithOthers(const ConnectorProfile& profile, const char* connector_id) {
  stopInterfaces(profile);
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    // When B of A, B, C disconnects, it tells A, and A passes the notice on to B. This mark makes
    // B answer RTC_OK, which A then returns, where an unknown id would give BAD_PARAMETER.
    m_closing.insert(connector_id);
  }
  const ReturnCode_t result = notifyOthers(profile, m_objref, connector_id);
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_closing.erase(m_closing.find(connector_id));
  }
  unsubscribeInterfaces(profile);
  return result;
}

ReturnCode_t PortBase::notify_disconnect(const char* connector_id) {
  ConnectorProfile profile;
  if (!takeConnector(connector_id, profile)) {
    // The notice of a connection this port is ending itself, passed back.
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_closing.count(connector_id) > 0 ? RTC_OK : BAD_PARAMETER;
  }
  stopInterfaces(profile);
  const CORBA::Long index = indexOf(profile, m_objref);
  ReturnCode_t result = RTC_OK;
  // A port missing from its own profile tells no one and still unsubscribes. Followers that cannot
  // be reached leave the result at RTC_OK.
  if (index >= 0) {
    bool answered = false;
    result =
        notifyDisconnectFrom(profile, static_cast<CORBA::ULong>(index) + 1, connector_id, answered);
  }
  unsubscribeInterfaces(profile);
  return result;
}

void PortBase::stopInterfaces(const ConnectorProfile&) {}

ReturnCode_t PortBase::disconnect_all() {
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    ids.reserve(m_connections.size());
    for (const ConnectorProfile& connection : m_connections) {
      ids.push_back(static_cast<const char*>(connection.connector_id));
    }
  }
  ReturnCode_t result = RTC_OK;
  for (const std::string& id : ids) {
    const ReturnCode_t one = disconnect(id.c_str());
    // The last failure is returned, and none keeps the rest from being ended. An id that another
    // thread ended meanwhile gives BAD_PARAMETER here.
    if (one != RTC_OK) result = one;
  }
  return result;
}

void PortBase::deactivate() {
  // Disconnecting comes first because peers may pass the notice back, which needs the servant
  // still active.
  disconnect_all();
  withdraw();
}

// Queues the work so that the caller does not wait for the peers' answers. The thread starts with
// the first request; after stopCleanup() requests are dropped, as m_cleanupStop is not cleared
// again.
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
    // Unlocked for the remote calls, so new requests can be queued meanwhile. For an id queued
    // twice, the second disconnect() finds nothing to end.
    lock.unlock();
    disconnect(id.c_str());
    lock.lock();
  }
}

// Must not run on the cleanup thread, which would then join itself. The thread is moved out under
// the lock and joined outside it, because the worker needs m_cleanupMutex to see the stop. The
// join lasts as long as a disconnect under way.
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
