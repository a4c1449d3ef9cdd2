// rtcd, the module host: a manager whose configuration says what it runs.
// manager.modules.preload names the component modules it loads and
// manager.components.precreate the components it creates (rtc.conf or
// -o options); it serves until SIGINT or SIGTERM and then exits with 0.
//
// An installed rtcd also searches the installation's modules folder, after
// the folders that manager.modules.load_path names.
#include <rtm/Manager.h>
#include <rtm/ManagerConfig.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <coil/stringutil.h>

#include "tabrimon/install_dirs.h"

namespace {

void printHelp() {
  std::cout << "Usage: rtcd [OPTION]...\n"
               "Runs a component manager that loads component modules and creates\n"
               "components as its configuration says, and serves until SIGINT or SIGTERM.\n"
               "\n"
               "  -f FILE          configuration file (default: ./rtc.conf, /etc/rtc.conf, ...)\n"
               "  -o KEY:VALUE     configuration entry, over the file's (repeatable)\n"
               "  -p PORT          listen on this port (corba.endpoints :PORT)\n"
               "  -d               run as a master manager\n"
               "  -a               no manager servant\n"
               "  -ORB... VALUE    option for the ORB\n"
               "  --help           show this help and exit\n"
               "  --version        show the version and exit\n"
               "\n"
               "Modules are looked for in manager.modules.load_path (default ./) and,\n"
               "for an installed rtcd, in the installation's modules folder.\n"
               "Example: rtcd -o manager.modules.preload:Tabrimon_controller.so\n"
               "              -o manager.components.precreate:Tabrimon_controller\n";
}

// The load path the manager would use, with the installation's modules
// folder added at its end; empty when nothing needs adding.
std::string loadPathWithModules(int argc, char** argv) {
  const std::string modules = tabrimon::moduleDir();
  if (modules.empty()) return std::string();
  // The manager reads the same command line again: its messages about
  // unknown options are left to that second reading.
  std::streambuf* err = std::cerr.rdbuf(nullptr);
  coil::Properties config = RTC::ManagerConfig(argc, argv).getConfig();
  std::cerr.rdbuf(err);
  std::cerr.clear();
  std::string path = config.getProperty("manager.modules.load_path");
  for (std::string dir : coil::split(path, ",", true)) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir == modules) return std::string();
  }
  return path.empty() ? modules : path + "," + modules;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    printHelp();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "rtcd " TABRIMON_VERSION "\n";
    return 0;
  }
  std::vector<std::string> args(argv, argv + argc);
  const std::string loadPath = loadPathWithModules(argc, argv);
  if (!loadPath.empty()) {
    args.push_back("-o");
    args.push_back("manager.modules.load_path:" + loadPath);
  }
  std::vector<char*> words;
  for (std::string& a : args) words.push_back(&a[0]);
  words.push_back(nullptr);
  RTC::Manager* manager = RTC::Manager::init(static_cast<int>(args.size()), words.data());
  manager->activateManager();
  manager->runManager();
  return 0;
}
