// NamingManager binds the manager's components in every naming service of
// corba.nameservers and remembers what it bound, so that it can unbind a
// component's names at its exit and bind everything again in a server that
// was unreachable and has come back (update(), called periodically by the
// manager when naming.update.enable is YES). A server that cannot be
// reached gets one warning line on standard error; the components keep
// running.
#ifndef RTM_NAMINGMANAGER_H
#define RTM_NAMINGMANAGER_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rtm/RTC.h>

namespace RTC {

class CorbaNaming;
class RTObject_impl;

class NamingManager {
 public:
  explicit NamingManager(CORBA::ORB_ptr orb);
  ~NamingManager();

  // Adds a naming service ("host[:port]").
  void registerNameServer(const char* name_server);
  // Binds obj under name in every server, and remembers it.
  void bindObject(const char* name, CORBA::Object_ptr obj);
  // Binds the component's reference under name, remembering whose it is.
  void bindObject(const char* name, const RTObject_impl* comp);
  // The server where name is bound to a component that answers (another
  // process's live component), or "" when it is free, or bound to an object
  // that is gone (a process that was killed) or is no component. The check of the
  // bound object is bounded by the servers' call time limit.
  std::string boundElsewhere(const std::string& name);
  // Unbinds name in every server and forgets it.
  void unbindObject(const char* name);
  // Unbinds every name bound for comp.
  void unbindComponent(const RTObject_impl* comp);
  void unbindAll();
  // Retries unreachable servers and binds every remembered name in those
  // that answer again; with rebind, binds everything in every server.
  void update(bool rebind);

 private:
  struct Server {
    std::unique_ptr<CorbaNaming> naming;
    bool warned;
  };
  struct Binding {
    std::string name;
    CORBA::Object_var obj;
    const RTObject_impl* comp;  // 0 for a plain object
  };
  void bind(const std::string& name, CORBA::Object_ptr obj, const RTObject_impl* comp);
  bool ensureConnected(Server& server);
  void bindIn(Server& server, const Binding& binding);

  CORBA::ORB_var m_orb;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<Server> > m_servers;
  std::vector<Binding> m_bindings;
};

}  // namespace RTC

#endif
