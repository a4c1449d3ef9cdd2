/*
 * Registers objects by name in several naming services and keeps them registered. Each binding is
 * stored in m_bindings whether or not a server takes it, so update() can enter the whole list in a
 * server that becomes reachable later. One mutex guards servers and bindings and stays held during
 * the remote calls, so a slow server delays the other callers.
 */
#include <rtm/NamingManager.h>

#include <iostream>

#include <orbkit/describe.h>
#include <rtm/CorbaNaming.h>
#include <rtm/RTObject.h>

namespace RTC {

NamingManager::NamingManager(CORBA::ORB_ptr orb) : m_orb(CORBA::ORB::_duplicate(orb)) {}

NamingManager::~NamingManager() {}

void NamingManager::registerNameServer(const char* name_server) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::unique_ptr<Server> server(new Server);
  server->naming.reset(new CorbaNaming(m_orb, name_server));
  server->warned = false;
  m_servers.push_back(std::move(server));
}

// Connects on demand. The warned flag limits the messages to one per outage, and a successful
// connect clears it. The caller holds m_mutex.
bool NamingManager::ensureConnected(Server& server) {
  if (server.naming->isConnected()) {
    return true;
  }
  std::string why;
  if (server.naming->connect(why)) {
    server.warned = false;
    return true;
  }
  if (!server.warned) {
    std::cerr << "manager: naming service " << server.naming->server() << " is not reachable ("
              << why << "); components are not registered there" << std::endl;
    server.warned = true;
  }
  return false;
}

void NamingManager::bindIn(Server& server, const Binding& binding) {
  if (!ensureConnected(server)) {
    return;
  }
  try {
    server.naming->rebindByString(binding.name.c_str(), binding.obj);
  } catch (const CORBA::SystemException& e) {
    // A system exception means that the call itself failed, so the connection is given up and a
    // later attempt starts afresh. The other CORBA exceptions, caught below, are answers from a
    // working service and leave it connected.
    server.naming->disconnect();
    if (!server.warned) {
      std::cerr << "manager: naming service " << server.naming->server() << " stopped answering ("
                << orbkit::describe(e) << "); " << binding.name << " is not registered there"
                << std::endl;
      server.warned = true;
    }
  } catch (const CORBA::Exception& e) {
    std::cerr << "manager: cannot bind " << binding.name << " in naming service "
              << server.naming->server() << ": " << orbkit::describe(e) << std::endl;
  }
}

void NamingManager::bindObject(const char* name, CORBA::Object_ptr obj) { bind(name, obj, 0); }

void NamingManager::bindObject(const char* name, const RTObject_impl* comp) {
  // The component pointer is stored beside the name so that unbindComponent() can find it; it is
  // only compared, not followed.
  bind(name, comp->getObjRef(), comp);
}

void NamingManager::bind(const std::string& name, CORBA::Object_ptr obj,
                         const RTObject_impl* comp) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Binding binding;
  binding.name = name;
  binding.obj = CORBA::Object::_duplicate(obj);
  binding.comp = comp;
  // Stored before any server is tried, so a failure there does not lose the binding.
  m_bindings.push_back(binding);
  for (auto& server : m_servers) {
    bindIn(*server, binding);
  }
}

// Returns the first server on which the name leads to a component that answers. An empty result
// can also mean that no server was reachable, so it does not prove the name free.
std::string NamingManager::boundElsewhere(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& server : m_servers) {
    if (!ensureConnected(*server)) {
      continue;
    }
    try {
      CORBA::Object_var bound = server->naming->resolve(name.c_str());
      if (!CORBA::is_nil(bound) && bound->_is_a("IDL:omg.org/RTC/RTObject:1.0")) {
        return server->naming->server();
      }
    } catch (const CORBA::Exception&) {
      // Not bound, or bound to an object that does not answer (a stale
      // binding, replaced as before).
    }
  }
  return "";
}

void NamingManager::unbindObject(const char* name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string key(name);
  // The records go first, all of them with this name; otherwise update() would enter the name
  // again.
  for (auto it = m_bindings.begin(); it != m_bindings.end();) {
    it = it->name == key ? m_bindings.erase(it) : it + 1;
  }
  for (auto& server : m_servers) {
    // A server without a connection is left alone here; no attempt is made to connect just to
    // remove a name.
    if (!server->naming->isConnected()) {
      continue;
    }
    try {
      server->naming->unbind(name);
    } catch (const CORBA::SystemException&) {
      server->naming->disconnect();
    } catch (const CORBA::Exception&) {
      // Already gone.
    }
  }
}

void NamingManager::unbindComponent(const RTObject_impl* comp) {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Binding& binding : m_bindings) {
      // A null comp matches nothing, although bindings of plain objects carry a null component.
      if (comp != 0 && binding.comp == comp) {
        names.push_back(binding.name);
      }
    }
  }
  // unbindObject() locks m_mutex itself, and a std::mutex cannot be locked twice by one thread, so
  // the names are collected first and removed after the lock is released.
  for (const std::string& name : names) {
    unbindObject(name.c_str());
  }
}

void NamingManager::unbindAll() {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Binding& binding : m_bindings) {
      names.push_back(binding.name);
    }
  }
  for (const std::string& name : names) {
    unbindObject(name.c_str());
  }
}

// Meant to be called repeatedly. A server that was lost and is back gets all bindings, as it may
// have restarted empty; one that stayed connected gets them again only with rebind.
void NamingManager::update(bool rebind) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& server : m_servers) {
    bool connected = server->naming->isConnected();
    if (connected && !server->naming->isAlive()) {
      server->naming->disconnect();
      connected = false;
    }
    if (!connected) {
      if (!ensureConnected(*server)) {
        continue;
      }
    } else if (!rebind) {
      continue;
    }
    for (const Binding& binding : m_bindings) {
      bindIn(*server, binding);
    }
  }
}

}  // namespace RTC
