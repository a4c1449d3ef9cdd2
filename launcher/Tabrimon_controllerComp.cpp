// Tabrimon_controllerComp: runs one Tabrimon_controller in a manager of its
// own. The command line goes to the manager unchanged. Once the component
// is created, the program prints the report of its ports on standard output
// and serves until the manager shuts down.
#include "Tabrimon_controller.h"

#include <cstdlib>
#include <iostream>

#include "port_report.h"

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

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(MyModuleInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
