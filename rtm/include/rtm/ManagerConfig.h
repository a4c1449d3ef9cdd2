// ManagerConfig builds the manager's configuration from the built-in
// defaults, the configuration file and the command line, in increasing
// precedence: defaults (stored as default values) < file < manager.os.*
// and manager.pid < command line.
//
// The file is the first that exists of: the -f argument, $RTC_MANAGER_CONFIG,
// ./rtc.conf, /etc/rtc.conf, /etc/rtc/rtc.conf, /usr/local/etc/rtc.conf,
// /usr/local/etc/rtc/rtc.conf; none found means defaults only.
//
// Options: -f FILE, -o KEY:VALUE (split at the first colon, both trimmed;
// repeatable), -p PORT (corba.endpoints ":PORT"), -d (manager.is_master
// YES), -a (manager.corba_servant NO), -l ARG (ignored). A word starting
// with -ORB and the word after it are kept for the ORB (orbArgs()); other
// words are ignored, an unknown option with one line on standard error.
#ifndef RTM_MANAGERCONFIG_H
#define RTM_MANAGERCONFIG_H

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
