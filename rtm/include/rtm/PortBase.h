// PortBase is the CORBA PortService servant that every port of a component
// derives from. It keeps the port's PortProfile (name, interface profiles,
// own reference, stored connector profiles, owning component, properties)
// and runs the connection protocol shared by all port kinds: connect
// assigns a connector id and asks the first listed port to notify_connect;
// notify_connect publishes this port's interfaces, passes the profile on to
// the next listed port, subscribes to what the others published, and stores
// the profile even when a step failed. A profile that names one port more
// than once is refused with BAD_PARAMETER before any step runs, and a port
// that holds its connection limit (default 32) refuses another connection
// with RTC_ERROR and one line on standard error, storing nothing; before
// it refuses, it disconnects the connections whose peer ports no longer
// answer (a port that only receives on a connection learns of no failed
// send).
//
// A port lets go of a connection first (its profile leaves the port, and
// the port stops calling the peer), then tells the other listed ports, and
// then removes its connector whatever they answered: disconnect tells each
// of them, notify_disconnect the ones listed after it, and a failed
// connect does the same as disconnect. So no peer can keep a connection
// alive on this port by not passing the notice on. The profile queries change nothing
// and call no peer: a connection whose peer is gone is dropped when a send
// to it fails. Derived ports supply the publish, subscribe and unsubscribe
// steps.
//
// The connections are kept in connection order with an index by id, so
// that finding and removing one costs the same with many connections.
//
// Locks: the port's lock guards the profile, the connections with their
// index, the limit and the ids of connections the port is ending; it is
// never held while a peer is called or a derived port's step runs. The
// servant lock guards the servant's state in the POA, the clean-up lock
// the clean-up thread's queue.
//
// The port's reference is made in the constructor, but the servant enters
// the manager's POA only when the reference is first asked for
// (getPortRef(), which adding the port to a component does), that is once
// the derived port is complete: no remote call reaches a port that is
// still being built. deactivate() disconnects everything and withdraws
// it; the destructors of the derived ports call withdraw() first, so that
// no remote call or clean-up reaches a port whose derived part is gone.
#ifndef RTM_PORTBASE_H
#define RTM_PORTBASE_H

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <rtm/RTC.h>

namespace RTC {

class PortBase : public virtual POA_RTC::PortService,
                 public virtual PortableServer::RefCountServantBase {
 public:
  explicit PortBase(const char* name = "");
  virtual ~PortBase();

  // RTC::PortService
  virtual PortProfile* get_port_profile();
  virtual ConnectorProfileList* get_connector_profiles();
  virtual ConnectorProfile* get_connector_profile(const char* connector_id);
  virtual ReturnCode_t connect(ConnectorProfile& connector_profile);
  virtual ReturnCode_t notify_connect(ConnectorProfile& connector_profile);
  virtual ReturnCode_t disconnect(const char* connector_id);
  virtual ReturnCode_t notify_disconnect(const char* connector_id);
  virtual ReturnCode_t disconnect_all();

  // The port's reference, not duplicated. The first call activates the
  // servant; after deactivate() the reference no longer answers.
  PortService_ptr getPortRef() const;
  const char* getName() const;
  void setName(const char* name);
  void setOwner(RTObject_ptr owner);
  // The port's name, reference, interfaces, owner and properties, read
  // without the port's lock; its connector_profiles are empty: the
  // connections are those get_connector_profiles() returns.
  const PortProfile& getProfile() const;
  // At most limit_value connections (negative: no limit).
  void setConnectionLimit(int limit_value);
  int connectionLimit() const;
  static const int kDefaultConnectionLimit = 32;
  static const int kMaxConnectionLimit = 100000;

  virtual void activateInterfaces() = 0;
  virtual void deactivateInterfaces() = 0;
  // disconnect_all, then the servant leaves the POA.
  void deactivate();

 protected:
  // The steps notify_connect runs for this port. The profile given to
  // publishInterfaces is the one passed on to the next port, so entries it
  // appends reach the peers.
  virtual ReturnCode_t publishInterfaces(ConnectorProfile& connector_profile) = 0;
  virtual ReturnCode_t subscribeInterfaces(const ConnectorProfile& connector_profile) = 0;
  // Removes the port's connector of the connection, once the other ports
  // have been told (whatever they answered).
  virtual void unsubscribeInterfaces(const ConnectorProfile& connector_profile) = 0;
  // Runs when the port lets go of the connection, before the other ports
  // hear of it: a port that calls its peer on the connection stops here,
  // so it never calls a peer object that is already withdrawn.
  virtual void stopInterfaces(const ConnectorProfile& connector_profile);

  // Appends a string entry to PortProfile.properties.
  void addProperty(const char* key, const char* value);
  void appendInterface(const PortInterfaceProfile& profile);
  // Takes connection_limit from the port's properties: a whole number of
  // connections, 0 or more; another value is reported and the limit kept.
  void takeConnectionLimit(const coil::Properties& prop);
  // Disconnects the connection later, on the port's own clean-up thread, so
  // that threads which discover a lost peer never wait for the protocol.
  void dropConnectionLater(const std::string& connector_id);
  // Stops the clean-up thread and takes the servant out of the POA, waiting
  // (up to the release time limit) for the calls still running in it.
  // The destructor of the most derived port calls it first (every port
  // class of ours does; a class derived from one of them must too), so that
  // neither a clean-up nor a remote call runs against a partly destroyed
  // port. Later calls do nothing.
  void withdraw();

 private:
  typedef std::list<ConnectorProfile> Connections;
  bool hasConnector(const char* connector_id) const;
  bool findConnector(const char* connector_id, ConnectorProfile& out) const;
  // Takes the connection's profile out of the port; false when it holds none.
  bool takeConnector(const char* connector_id, ConnectorProfile& out);
  void storeConnector(const ConnectorProfile& connector_profile);
  // Stops the connection, tells the other listed ports that it ends (the
  // notice passed back to this port meanwhile is answered RTC_OK), and
  // removes the connector whatever they answered.
  ReturnCode_t endWithOthers(const ConnectorProfile& profile, const char* connector_id);
  // True when the port holds its limit and no connection of this id.
  bool atLimit(const char* connector_id) const;
  bool atLimitLocked(const char* connector_id) const;
  // atLimit, reported on standard error.
  bool refusedByLimit(const char* connector_id);
  // Disconnects the connections with a peer port that does not answer.
  void dropDeadPeers();
  ReturnCode_t notifyNext(ConnectorProfile& connector_profile);
  void cleanupLoop();
  void stopCleanup();
  PortService_ptr activateServant();

  mutable std::mutex m_mutex;
  PortProfile m_profile;
  Connections m_connections;
  std::unordered_map<std::string, Connections::iterator> m_connectionIndex;
  std::unordered_multiset<std::string> m_closing;  // ids being ended by this port
  int m_connectionLimit;

  // The servant's life in the POA: NEW until the reference is first asked
  // for, ACTIVE until withdrawn. m_objref is set once, in the constructor.
  enum ServantState { NEW, ACTIVE, WITHDRAWN };
  std::mutex m_servantMutex;
  ServantState m_servantState;
  PortService_var m_objref;

  std::mutex m_cleanupMutex;
  std::condition_variable m_cleanupCond;
  std::deque<std::string> m_cleanupQueue;
  std::thread m_cleanupThread;
  bool m_cleanupStop;
};

}  // namespace RTC

#endif
