// CorbaNaming: one CORBA naming service, reached as
// corbaloc::<host[:port]>/NameService. Every call on it and on the contexts
// it walks carries a short call timeout, so an unreachable or dead server
// costs seconds, not minutes. Names are strings "a.kind/b.kind": split at
// '/' (not at "\/"), each part split at its last '.' into id and kind.
#ifndef RTM_CORBANAMING_H
#define RTM_CORBANAMING_H

#include <string>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

namespace RTC {

class CorbaNaming {
 public:
  CorbaNaming(CORBA::ORB_ptr orb, const char* name_server, unsigned long timeout_ms = 2000);

  // Resolves the root context; false (and a reason in why) when the server
  // does not answer.
  bool connect(std::string& why);
  bool isConnected() const { return !CORBA::is_nil(m_root); }
  // Whether the connected server still answers.
  bool isAlive();
  // Forgets the root context, so that the next connect() tries again.
  void disconnect();
  const std::string& server() const { return m_server; }

  // Binds obj under name, creating the contexts on the path and replacing
  // an existing binding. Throws CORBA exceptions.
  void rebindByString(const char* string_name, CORBA::Object_ptr obj);
  // Removes the binding; the contexts stay. Throws CORBA exceptions.
  void unbind(const char* string_name);
  // The object bound under name, with this server's call time limit.
  // Throws CORBA exceptions (NotFound when nothing is bound there).
  CORBA::Object_ptr resolve(const char* string_name);

  static CosNaming::Name toName(const char* string_name);

 private:
  void rebindRecursive(CosNaming::NamingContext_ptr context, const CosNaming::Name& name,
                       CORBA::Object_ptr obj);
  void limit(CORBA::Object_ptr obj);

  CORBA::ORB_var m_orb;
  std::string m_server;
  unsigned long m_timeout;
  CosNaming::NamingContext_var m_root;
};

}  // namespace RTC

#endif
