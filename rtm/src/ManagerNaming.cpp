// The manager's names: the rule for instance names and their reservation,
// the naming formats expanded for a component (or for the manager itself,
// by its servant), and the binding of a component's names.
#include <rtm/Manager.h>

#include <cctype>
#include <cstdlib>
#include <iostream>

#include <coil/stringutil.h>
#include <rtm/NamingManager.h>
#include <rtm/RTObject.h>

#include "YesNo.h"

namespace RTC {

namespace {

const char* const kComponentNameRule = "letters, digits, '_', '-' and '.', not starting with '.'";

// A component's instance name becomes one part of its naming paths and of
// its log files' names: plain ASCII only, so that it can neither nest
// (a '/'), climb ('..' first) nor need quoting.
bool isComponentName(const std::string& name) {
  // The first character decides about dots: ".." and ".a" are refused, while "a.b" and "a..b"
  // pass.
  if (name.empty() || name[0] == '.') {
    return false;
  }
  for (char c : name) {
    // isalnum is undefined for negative values, and a plain char above 127 may be negative, hence
    // the cast.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace

// On true the name stays in m_pendingNames, so a second caller with the same name is refused until
// the entry is removed. On false no reservation of this call remains and why holds the reason.
bool Manager::reserveName(const std::string& name, RTObject_impl* comp, std::string& why) {
  if (!isComponentName(name)) {
    why = "the instance name \"" + name + "\" is not allowed (" + kComponentNameRule + ")";
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (const ComponentRecord& record : m_components) {
      // A component being deleted still holds its name. The other states are skipped without
      // reading comp; names still being made are caught by m_pendingNames below.
      if ((record.state == ComponentRecord::LIVE || record.state == ComponentRecord::DELETING) &&
          name == record.comp->getInstanceName()) {
        why = "this manager already has a component named " + name;
        return false;
      }
    }
    // insert tests and reserves in one step: its second value is false when the name was already
    // there.
    if (!m_pendingNames.insert(name).second) {
      why = "a component named " + name + " is being made";
      return false;
    }
  }
  // The naming services are asked without m_registryMutex, so a slow one does not block the
  // registry. The reservation made above keeps the name taken meanwhile.
  if (m_namingManager != 0 && isYes(comp->getProperties().getProperty("naming.enable"), true)) {
    for (const std::string& path : namingPaths(comp)) {
      std::string server = m_namingManager->boundElsewhere(path);
      if (!server.empty()) {
        why = path + " is bound in naming service " + server + " to a component that answers";
        std::lock_guard<std::mutex> lock(m_registryMutex);
        m_pendingNames.erase(name);
        return false;
      }
    }
  }
  return true;
}

// Expands % codes and environment variables in one pass; inserted values are not expanded again.
// With instance_name "Arm0", "%n.rtc" gives "Arm0.rtc". A '%' at the very end is copied as it is.
std::string Manager::formatString(const std::string& format, const coil::Properties& prop) {
  std::string out;
  for (std::string::size_type i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char code = format[++i];
      switch (code) {
        case 'n':
          out += prop.getProperty("instance_name");
          break;
        case 't':
        case 'm':
          out += prop.getProperty("type_name");
          break;
        case 'v':
          out += prop.getProperty("version");
          break;
        case 'V':
          out += prop.getProperty("vendor");
          break;
        case 'c':
          out += prop.getProperty("category");
          break;
        case 'h':
          out += m_config.getProperty("manager.os.hostname");
          break;
        case 'M':
          out += m_config.getProperty("manager.name");
          break;
        case 'p':
          out += m_config.getProperty("manager.pid");
          break;
        case '%':
          out += '%';
          break;
        default:
          // An unknown code is kept with its '%', so "%x" stays "%x".
          out += c;
          out += code;
          break;
      }
    } else if (c == '$' && i + 1 < format.size() &&
               (format[i + 1] == '{' || format[i + 1] == '(')) {
      char close = format[i + 1] == '{' ? '}' : ')';
      std::string::size_type end = format.find(close, i + 2);
      // Without a closing bracket only the '$' is copied here; the loop then copies the rest as
      // ordinary text, still expanding any codes in it.
      if (end == std::string::npos) {
        out += c;
        continue;
      }
      // For "${HOME}/a" end is 6, so the name is the 4 characters from index 2, and the loop goes
      // on at '/'. An unset variable gives nothing, since appending a null pointer would be
      // undefined.
      const char* value = std::getenv(format.substr(i + 2, end - i - 2).c_str());
      out += value != 0 ? value : "";
      i = end;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> Manager::namingPaths(RTObject_impl* comp) {
  const coil::Properties& prop = comp->getProperties();
  std::vector<std::string> names;
  for (const std::string& format : coil::split(prop.getProperty("naming.formats"), ",", true)) {
    names.push_back(formatString(format, prop));
  }
  // Two formats can expand to the same path, as "%t" and "%m" do; each path is kept once.
  return coil::unique_sv(names);
}

void Manager::bindNames(RTObject_impl* comp) {
  if (m_namingManager == 0 || !isYes(comp->getProperties().getProperty("naming.enable"), true)) {
    return;
  }
  const std::vector<std::string> names = namingPaths(comp);
  // An empty list is reported because the component would otherwise be missing from the naming
  // services without a hint; the loop below then does nothing.
  if (names.empty()) {
    std::cerr << "manager: naming.formats of " << comp->getInstanceName() << " (\""
              << comp->getProperties().getProperty("naming.formats")
              << "\") names no format: it is bound under no name" << std::endl;
  }
  for (const std::string& name : names) {
    m_namingManager->bindObject(name.c_str(), comp);
  }
}

}  // namespace RTC
