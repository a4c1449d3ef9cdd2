// ManagerConfig builds the manager's configuration from the built-in
// defaults, the configuration file and the command line, in increasing
// precedence: defaults (stored as default values) < file < manager.os.*
// and manager.pid < command line.
//
// The file is the first regular file of: the -f argument, $RTC_MANAGER_CONFIG,
// ./rtc.conf, /etc/rtc.conf, /etc/rtc/rtc.conf, /usr/local/etc/rtc.conf,
// /usr/local/etc/rtc/rtc.conf; none found means defaults only. An -f file
// that is missing or not a regular file is reported on standard error and
// the search goes on.
//
// Options: -f FILE, -o KEY:VALUE (split at the first colon, both trimmed;
// repeatable), -p PORT (corba.endpoints ":PORT"), -d (manager.is_master
// YES), -a (manager.corba_servant NO), -l ARG (ignored). A word starting
// with -ORB and the word after it are kept for the ORB (orbArgs()); other
// words are ignored, an unknown option or an -o without a colon with one
// line on standard error.
//
// loadFile reads every configuration file of the manager, its own and the
// components': only a regular file (a FIFO or a device would block or never
// end), of at most kMaxFileBytes.
#ifndef RTM_MANAGERCONFIG_H
#define RTM_MANAGERCONFIG_H

#include <cstddef>
#include <string>
#include <vector>

#include <coil/Properties.h>

namespace RTC {

class ManagerConfig {
 public:
  ManagerConfig();
  ManagerConfig(int argc, char** argv);
  virtual ~ManagerConfig();

  void init(int argc, char** argv);
  // Fills prop: defaults, file, system information, command line.
  void configure(coil::Properties& prop);
  coil::Properties getConfig();
  // The -ORB... words of the command line, in their order.
  const std::vector<std::string>& orbArgs() const { return m_orbArgs; }
  // The configuration file that was read, or "".
  const std::string& configFile() const { return m_configFile; }

  static const std::size_t kMaxFileBytes = 1024 * 1024;
  // Adds the properties of the file at path to prop and returns true; a
  // file that is missing, not a regular file, larger than kMaxFileBytes or
  // unreadable leaves prop alone, with one line on standard error naming
  // the file and, in what, where its name came from.
  static bool loadFile(const std::string& path, coil::Properties& prop, const std::string& what);

 protected:
  void parseArgs(int argc, char** argv);
  bool findConfigFile();
  void setSystemInformation(coil::Properties& prop);
  bool fileExist(const std::string& filename);

  std::string m_configFile;
  coil::Properties m_argprop;
  std::vector<std::string> m_orbArgs;
  bool m_isMaster;
};

}  // namespace RTC

#endif
