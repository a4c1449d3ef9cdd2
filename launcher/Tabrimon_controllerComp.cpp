// Tabrimon_controllerComp: runs one Tabrimon_controller in a manager of its
// own. The command line goes to the manager unchanged. Once the component
// is created, the program prints its ports (name, interfaces, properties)
// on standard output and serves until the manager shuts down.
#include "Tabrimon_controller.h"

#include <rtm/NVUtil.h>

#include <cstdlib>
#include <iostream>

namespace {

void printPorts(RTC::RTObject_ptr component) {
  RTC::PortServiceList_var ports = component->get_ports();
  const CORBA::ULong count = ports->length();
  std::cout << "Number of Ports: " << count << std::endl;
  std::cout << std::endl;
  for (CORBA::ULong i = 0; i < count; ++i) {
    RTC::PortProfile_var profile = ports[i]->get_port_profile();
    std::cout << "Port" << i << " (name): " << profile->name.in() << std::endl;
    std::cout << "---interfaces---" << std::endl;
    const RTC::PortInterfaceProfileList interfaces = profile->interfaces;
    for (CORBA::ULong j = 0; j < interfaces.length(); ++j) {
      std::cout << "I/F name: " << interfaces[j].instance_name.in() << std::endl;
      std::cout << "I/F type: " << interfaces[j].type_name.in() << std::endl;
      std::cout << "Polarity: "
                << (interfaces[j].polarity == RTC::PROVIDED ? "PROVIDED" : "REQUIRED") << std::endl;
    }
    std::cout << "---properties---" << std::endl;
    NVUtil::dump(profile->properties);
    std::cout << "----------------" << std::endl;
    std::cout << std::endl;
  }
}

}  // namespace

void MyModuleInit(RTC::Manager* manager) {
  Tabrimon_controllerInit(manager);
  RTC::RtcBase* component = manager->createComponent("Tabrimon_controller");
  if (component == NULL) {
    std::cerr << "Component create failed." << std::endl;
    std::_Exit(EXIT_FAILURE);
  }
  CORBA::Object_var object = manager->getPOA()->servant_to_reference(component);
  RTC::RTObject_var reference = RTC::RTObject::_narrow(object);
  printPorts(reference);
}

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(MyModuleInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
