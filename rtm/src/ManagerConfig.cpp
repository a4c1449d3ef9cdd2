#include <rtm/ManagerConfig.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

#include <coil/OS.h>
#include <coil/stringutil.h>
#include <rtm/DefaultConfiguration.h>

namespace RTC {

namespace {

const char* const config_file_path[] = {"./rtc.conf",
                                        "/etc/rtc.conf",
                                        "/etc/rtc/rtc.conf",
                                        "/usr/local/etc/rtc.conf",
                                        "/usr/local/etc/rtc/rtc.conf",
                                        0};

bool isNumber(const std::string& text) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

ManagerConfig::ManagerConfig() : m_isMaster(false) {}

ManagerConfig::ManagerConfig(int argc, char** argv) : m_isMaster(false) { init(argc, argv); }

ManagerConfig::~ManagerConfig() {}

void ManagerConfig::init(int argc, char** argv) { parseArgs(argc, argv); }

void ManagerConfig::configure(coil::Properties& prop) {
  prop.setDefaults(default_config);
  if (findConfigFile()) {
    std::ifstream file(m_configFile.c_str());
    prop.load(file);
  }
  setSystemInformation(prop);
  if (m_isMaster) {
    prop.setProperty("manager.is_master", "YES");
  }
  prop << m_argprop;
}

coil::Properties ManagerConfig::getConfig() {
  coil::Properties prop;
  configure(prop);
  return prop;
}

void ManagerConfig::parseArgs(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == 0) {
      break;
    }
    std::string arg(argv[i]);
    if (arg.compare(0, 4, "-ORB") == 0) {
      // The ORB's options always take one value.
      m_orbArgs.push_back(arg);
      if (i + 1 < argc && argv[i + 1] != 0) {
        m_orbArgs.push_back(argv[++i]);
      }
      continue;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      continue;
    }
    // The option's argument is either glued to it ("-ofoo:1") or the next word.
    auto value = [&](std::string& out) {
      if (arg.size() > 2) {
        out = arg.substr(2);
        return true;
      }
      if (i + 1 < argc && argv[i + 1] != 0) {
        out = argv[++i];
        return true;
      }
      std::cerr << "manager: option " << arg << " needs an argument" << std::endl;
      return false;
    };
    std::string optarg;
    switch (arg[1]) {
      case 'f':
        if (value(optarg)) {
          m_configFile = optarg;
        }
        break;
      case 'o':
        if (value(optarg)) {
          std::string::size_type colon = optarg.find(':');
          if (colon != std::string::npos) {
            m_argprop.setProperty(coil::trim(optarg.substr(0, colon)),
                                  coil::trim(optarg.substr(colon + 1)));
          }
        }
        break;
      case 'p':
        if (value(optarg) && isNumber(optarg)) {
          m_argprop.setProperty("corba.endpoints", ":" + optarg);
        }
        break;
      case 'l':
        value(optarg);
        break;
      case 'a':
      case 'd':
        if (arg.size() != 2) {
          std::cerr << "manager: unknown option " << arg << " ignored" << std::endl;
        } else if (arg[1] == 'a') {
          m_argprop.setProperty("manager.corba_servant", "NO");
        } else {
          m_isMaster = true;
        }
        break;
      default:
        std::cerr << "manager: unknown option " << arg << " ignored" << std::endl;
        break;
    }
  }
}

bool ManagerConfig::findConfigFile() {
  if (!m_configFile.empty() && fileExist(m_configFile)) {
    return true;
  }
  const char* env = std::getenv("RTC_MANAGER_CONFIG");
  if (env != 0 && fileExist(env)) {
    m_configFile = env;
    return true;
  }
  for (int i = 0; config_file_path[i] != 0; ++i) {
    if (fileExist(config_file_path[i])) {
      m_configFile = config_file_path[i];
      return true;
    }
  }
  m_configFile.clear();
  return false;
}

void ManagerConfig::setSystemInformation(coil::Properties& prop) {
  coil::utsname sysinfo;
  if (coil::uname(&sysinfo) == 0) {
    prop.setProperty("manager.os.name", sysinfo.sysname);
    prop.setProperty("manager.os.release", sysinfo.release);
    prop.setProperty("manager.os.version", sysinfo.version);
    prop.setProperty("manager.os.arch", sysinfo.machine);
    prop.setProperty("manager.os.hostname", sysinfo.nodename);
  }
  prop.setProperty("manager.pid", coil::otos(coil::getpid()));
}

bool ManagerConfig::fileExist(const std::string& filename) {
  struct stat st;
  return ::stat(filename.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace RTC
