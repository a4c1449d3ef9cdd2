// A manager process hosting probe components (probe_component.h) for
// multi-process tests. Components come from manager.components.precreate
// (e.g. -o "manager.components.precreate: Probe?probe.print=YES"). Prints
// "ready" once the manager is active and "manager returned" when
// runManager() has returned.
#include <iostream>

#include <rtm/Manager.h>

#include "../probe_component.h"

namespace {

void moduleInit(RTC::Manager* manager) { probe::registerProbe(manager); }

}  // namespace

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(moduleInit);
  manager->activateManager();
  std::cout << "ready" << std::endl;
  manager->runManager(false);
  std::cout << "manager returned" << std::endl;
  return 0;
}
