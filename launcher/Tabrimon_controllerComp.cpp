// Tabrimon_controllerComp: runs one Tabrimon_controller in a manager of its
// own. The command line goes to the manager unchanged. Once the component
// is created, the program prints the report of its ports on standard output
// and serves until the manager shuts down.
//
// Only "--help" or "--version" as the one argument is the program's own: it
// prints the usage or the version and exits before any manager is made.
#include "Tabrimon_controller.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "port_report.h"

// The project's build names the version on the compile line; a build of
// these sources with the SDK's own compile line does not, and gets the
// version of this release.
#ifndef TABRIMON_VERSION
#define TABRIMON_VERSION "1.0.2"
#endif

void MyModuleInit(RTC::Manager* manager) {
  Tabrimon_controllerInit(manager);
  RTC::RtcBase* component = manager->createComponent("Tabrimon_controller");
  if (component == NULL) {
    std::cerr << "Component create failed." << std::endl;
    std::_Exit(EXIT_FAILURE);
  }
  CORBA::Object_var object = manager->getPOA()->servant_to_reference(component);
  RTC::RTObject_var reference = RTC::RTObject::_narrow(object);
  RTC::PortServiceList_var ports = reference->get_ports();
  printPortReport(ports);
}

namespace {

void printUsage() {
  std::cout << "Usage: Tabrimon_controllerComp [OPTION]...\n"
               "Runs one Tabrimon_controller component in a component manager of its own,\n"
               "prints the report of its ports and serves until SIGINT or SIGTERM.\n"
               "The component reads PDgain.dat from the working directory and writes its\n"
               "data logs there. Every option goes to the manager:\n"
               "\n"
               "  -f FILE          configuration file (default: ./rtc.conf, /etc/rtc.conf, ...)\n"
               "  -o KEY:VALUE     configuration entry, over the file's (repeatable)\n"
               "  -p PORT          listen on this port (corba.endpoints :PORT)\n"
               "  -d               run as a master manager\n"
               "  -a               no manager servant\n"
               "  -ORB... VALUE    option for the ORB\n"
               "  --help           show this help and exit (as the only argument)\n"
               "  --version        show the version and exit (as the only argument)\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    printUsage();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "Tabrimon_controllerComp " TABRIMON_VERSION "\n";
    return 0;
  }
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(MyModuleInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
