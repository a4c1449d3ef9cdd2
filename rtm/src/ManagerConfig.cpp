/*
 * Builds the manager's configuration from several layers and parses the command line that feeds
 * the last of them. parseArgs() only stores what it finds; configure() then applies the defaults,
 * the configuration file, the system information and the command-line settings, each over the one
 * before. Files are read through loadFile(), which accepts only regular files up to a size limit.
 * Problems are reported on standard error, and the start-up goes on with what is left.
 */
#include <rtm/ManagerConfig.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include <coil/OS.h>
#include <coil/stringutil.h>
#include <rtm/DefaultConfiguration.h>

namespace RTC {

namespace {

// Tried in this order; the first regular file wins and the others are not read. The null ends the
// list.
const char* const config_file_path[] = {"./rtc.conf",
                                        "/etc/rtc.conf",
                                        "/etc/rtc/rtc.conf",
                                        "/usr/local/etc/rtc.conf",
                                        "/usr/local/etc/rtc/rtc.conf",
                                        0};

// Accepts decimal digits only: "2810" passes, while "", "-1" and "28 10" do not.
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

// What keeps the file at path from being read as a configuration file, or
// "" with its text in content. Nothing but a regular file is opened, and no
// more than limit bytes are read.
std::string readRegularFile(const std::string& path, std::size_t limit, std::string& content) {
  struct stat st;
  // Checked before opening, because merely opening a device or a FIFO can have side effects or
  // block.
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? "not found" : std::strerror(errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return "not a regular file";
  }
  // O_NONBLOCK keeps the open from hanging should a FIFO have taken the file's place, and O_NOCTTY
  // keeps a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return std::strerror(errno);
  }
  std::string problem;
  // The file may have been replaced since the stat.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = "not a regular file";
  }
  // One byte more than allowed, to tell a full file from one that is too large: with a limit of
  // 10, the buffer holds 11, and reading 11 bytes proves the excess without reading further.
  content.assign(limit + 1, '\0');
  std::size_t size = 0;
  while (problem.empty() && size < content.size()) {
    const ssize_t n = ::read(fd, &content[size], content.size() - size);
    // A signal interrupted the read before any data came, so it is simply repeated.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      problem = std::strerror(errno);
    } else if (n == 0) {
      break;
    } else {
      size += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  if (problem.empty() && size > limit) {
    problem = "larger than " + std::to_string(limit) + " bytes";
  }
  // Cuts the padding off after the bytes read, or empties the text so that a failed read hands
  // over no partial content.
  content.resize(problem.empty() ? size : 0);
  return problem;
}

// An empty naming.formats given in a file or an -o is taken as not given:
// the default formats apply, and the user is told.
void reportEmptyNamingFormats(const coil::Properties& given, const std::string& where) {
  const coil::Properties* node = given.findNode("naming.formats");
  // A missing node means that the key was not given at all, which needs no message. A value of
  // blanks counts as empty.
  if (node != 0 && coil::trim(node->value).empty()) {
    std::cerr << "manager: naming.formats is empty in " << where << "; the default "
              << coil::Properties(default_config).getProperty("naming.formats") << " applies"
              << std::endl;
  }
}

}  // namespace

ManagerConfig::ManagerConfig() : m_isMaster(false) {}

ManagerConfig::ManagerConfig(int argc, char** argv) : m_isMaster(false) { init(argc, argv); }

ManagerConfig::~ManagerConfig() {}

void ManagerConfig::init(int argc, char** argv) { parseArgs(argc, argv); }

void ManagerConfig::configure(coil::Properties& prop) {
  prop.setDefaults(default_config);
  if (findConfigFile()) {
    coil::Properties file;
    // An unreadable or oversized file has been reported by loadFile() and leaves the defaults in
    // place.
    if (loadFile(m_configFile, file, "configuration file")) {
      reportEmptyNamingFormats(file, m_configFile);
      prop << file;
    }
  }
  // Set after the file, so values there cannot replace the real host and process data; only the
  // command line still can.
  setSystemInformation(prop);
  // The -d option is applied before m_argprop, so an explicit -o manager.is_master:NO takes
  // precedence over it.
  if (m_isMaster) {
    prop.setProperty("manager.is_master", "YES");
  }
  reportEmptyNamingFormats(m_argprop, "the command line");
  prop << m_argprop;
}

coil::Properties ManagerConfig::getConfig() {
  coil::Properties prop;
  configure(prop);
  return prop;
}

void ManagerConfig::parseArgs(int argc, char** argv) {
  // Starts at 1 because argv[0] is the program's name.
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == 0) {
      break;
    }
    std::string arg(argv[i]);
    // Tested before the one-letter options: the switch below would report "-ORBendPoint" as
    // unknown and lose it together with its value.
    if (arg.compare(0, 4, "-ORB") == 0) {
      // The ORB's options always take one value.
      m_orbArgs.push_back(arg);
      if (i + 1 < argc && argv[i + 1] != 0) {
        m_orbArgs.push_back(argv[++i]);
      }
      continue;
    }
    // Plain words and a lone "-" are not options and are passed over silently.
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
        // Moves i past the word as well, so the loop does not read the argument as an option of
        // its own.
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
          // Split at the first colon, so the value may contain more: "corba.endpoints:robot:2810"
          // sets corba.endpoints to "robot:2810".
          std::string::size_type colon = optarg.find(':');
          if (colon != std::string::npos) {
            m_argprop.setProperty(coil::trim(optarg.substr(0, colon)),
                                  coil::trim(optarg.substr(colon + 1)));
          } else {
            std::cerr << "manager: option -o " << optarg << " ignored: it takes KEY:VALUE"
                      << std::endl;
          }
        }
        break;
      case 'p':
        if (value(optarg) && isNumber(optarg)) {
          // "-p 2810" becomes ":2810", an endpoint with an empty host. It sets the same key as -o
          // corba.endpoints, so the later of the two on the command line holds.
          m_argprop.setProperty("corba.endpoints", ":" + optarg);
        }
        break;
      case 'l':
        // The argument is consumed and not used; without this call, a separate word after -l would
        // be parsed on its own.
        value(optarg);
        break;
      case 'a':
      case 'd':
        // These two take no argument, so anything glued to them, as in "-dx", makes the option
        // unknown.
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
  // The search goes from -f to the environment variable to the built-in list. A bad -f file is
  // reported and the search continues; the path found is kept in m_configFile for configure() to
  // load.
  if (!m_configFile.empty()) {
    if (fileExist(m_configFile)) {
      return true;
    }
    std::cerr << "manager: configuration file " << m_configFile
              << " (-f) is missing or not a regular file; looking for another" << std::endl;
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
  // Forgets an unusable -f path, so m_configFile is empty whenever no file was found.
  m_configFile.clear();
  return false;
}

void ManagerConfig::setSystemInformation(coil::Properties& prop) {
  coil::utsname sysinfo;
  // If uname fails, the manager.os keys are left unset, but the process id is still recorded.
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

bool ManagerConfig::loadFile(const std::string& path, coil::Properties& prop,
                             const std::string& what) {
  std::string content;
  const std::string problem = readRegularFile(path, kMaxFileBytes, content);
  // On failure prop is left untouched, and what names the kind of file in the message.
  if (!problem.empty()) {
    std::cerr << "manager: " << what << " " << path << ": " << problem << ", not read" << std::endl;
    return false;
  }
  std::istringstream in(content);
  prop.load(in);
  return true;
}

}  // namespace RTC
