/*
 * Binds, resolves and unbinds object references in a CORBA naming service under names written as
 * strings. connect must succeed before names are bound or looked up, since it obtains the root
 * context these calls start from. Names pass through toName, which splits the string into id and
 * kind pairs. References obtained here go through limit, so that a peer that hangs holds up a call
 * no longer than the configured timeout.
 */
#include <rtm/CorbaNaming.h>

#include <omniORB4/omniORB.h>
#include <orbkit/describe.h>

#include <vector>

namespace RTC {

CorbaNaming::CorbaNaming(CORBA::ORB_ptr orb, const char* name_server, unsigned long timeout_ms)
    : m_orb(CORBA::ORB::_duplicate(orb)), m_server(name_server), m_timeout(timeout_ms) {}

// omniORB keeps this timeout, in milliseconds, on the single object reference, so each newly
// obtained reference needs its own call.
void CorbaNaming::limit(CORBA::Object_ptr obj) {
  if (!CORBA::is_nil(obj)) {
    omniORB::setClientCallTimeout(obj, static_cast<CORBA::ULong>(m_timeout));
  }
}

bool CorbaNaming::connect(std::string& why) {
  std::string location = "corbaloc::" + m_server + "/NameService";
  try {
    CORBA::Object_var obj = m_orb->string_to_object(location.c_str());
    limit(obj);
    m_root = CosNaming::NamingContext::_narrow(obj);
    if (CORBA::is_nil(m_root)) {
      why = location + " is not a naming context";
      return false;
    }
    limit(m_root);
    return true;
  } catch (const CORBA::Exception& e) {
    why = orbkit::describe(e);
  }
  // An exception can leave the root of an earlier connect in place, so it is dropped here.
  m_root = CosNaming::NamingContext::_nil();
  return false;
}

bool CorbaNaming::isAlive() {
  try {
    return !CORBA::is_nil(m_root) && !m_root->_non_existent();
  } catch (const CORBA::Exception&) {
    return false;
  }
}

void CorbaNaming::disconnect() { m_root = CosNaming::NamingContext::_nil(); }

void CorbaNaming::rebindByString(const char* string_name, CORBA::Object_ptr obj) {
  CosNaming::Name name = toName(string_name);
  try {
    // Enough when the parent contexts exist. NotFound starts again from the root and creates them;
    // CannotProceed goes on from the context the service reached, with the rest of the name.
    m_root->rebind(name, obj);
  } catch (const CosNaming::NamingContext::NotFound&) {
    rebindRecursive(m_root, name, obj);
  } catch (const CosNaming::NamingContext::CannotProceed& e) {
    rebindRecursive(e.cxt, e.rest_of_name, obj);
  }
}

// Walks the name one component at a time: for a/b/c it creates or enters a, then b, and rebinds c
// there.
void CorbaNaming::rebindRecursive(CosNaming::NamingContext_ptr context, const CosNaming::Name& name,
                                  CORBA::Object_ptr obj) {
  CosNaming::NamingContext_var cxt = CosNaming::NamingContext::_duplicate(context);
  limit(cxt);
  CORBA::ULong len = name.length();
  for (CORBA::ULong i = 0; i < len; ++i) {
    CosNaming::Name part;
    part.length(1);
    part[0] = name[i];
    if (i + 1 == len) {
      cxt->rebind(part, obj);
      return;
    }
    CosNaming::NamingContext_var next;
    try {
      // Creating first and falling back on AlreadyBound leaves no gap between a check and the
      // creation in which another client could bind the name.
      next = cxt->bind_new_context(part);
    } catch (const CosNaming::NamingContext::AlreadyBound&) {
      CORBA::Object_var existing = cxt->resolve(part);
      limit(existing);
      next = CosNaming::NamingContext::_narrow(existing);
      if (CORBA::is_nil(next)) {
        // An object, not a context, sits on the path.
        CosNaming::Name rest;
        // Reports the unresolved tail: with three components and i at 1, rest holds name[1] and
        // name[2].
        rest.length(len - i);
        for (CORBA::ULong j = i; j < len; ++j) {
          rest[j - i] = name[j];
        }
        throw CosNaming::NamingContext::NotFound(CosNaming::NamingContext::not_context, rest);
      }
    }
    limit(next);
    cxt = next;
  }
}

void CorbaNaming::unbind(const char* string_name) { m_root->unbind(toName(string_name)); }

CORBA::Object_ptr CorbaNaming::resolve(const char* string_name) {
  CORBA::Object_var obj = m_root->resolve(toName(string_name));
  limit(obj);
  // Ownership of the reference passes to the caller.
  return obj._retn();
}

// Splits at slashes, where a backslash before a slash makes it literal, and drops empty parts, so
// /a//b gives two components. Null is taken as an empty string and yields a name of length zero.
CosNaming::Name CorbaNaming::toName(const char* string_name) {
  std::string text(string_name != 0 ? string_name : "");
  std::vector<std::string> parts;
  std::string current;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '/') {
      current += '/';
      ++i;
    } else if (text[i] == '/') {
      parts.push_back(current);
      current.clear();
    } else {
      current += text[i];
    }
  }
  parts.push_back(current);

  CosNaming::Name name;
  for (const std::string& part : parts) {
    if (part.empty()) {
      continue;
    }
    CORBA::ULong n = name.length();
    name.length(n + 1);
    // The last dot divides id from kind: a.b.c becomes id a.b with kind c.
    std::string::size_type dot = part.rfind('.');
    if (dot == std::string::npos) {
      name[n].id = CORBA::string_dup(part.c_str());
      name[n].kind = CORBA::string_dup("");
    } else {
      name[n].id = CORBA::string_dup(part.substr(0, dot).c_str());
      name[n].kind = CORBA::string_dup(part.substr(dot + 1).c_str());
    }
  }
  return name;
}

}  // namespace RTC
