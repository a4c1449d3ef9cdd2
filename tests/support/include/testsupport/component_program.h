// The main of a test program that hosts one component in a manager of its
// own: hostComponent<T>(argc, argv, spec) hands the command line to the
// manager unchanged (-o ... options), registers T under the profile spec,
// creates one component of it and runs the manager in the calling thread
// until it ends. A component that cannot be created is named on standard
// error ("<program>: the component was not created") and the program ends
// with EXIT_FAILURE. Valid C++14.
#ifndef TESTSUPPORT_COMPONENT_PROGRAM_H
#define TESTSUPPORT_COMPONENT_PROGRAM_H

#include <cstdlib>
#include <iostream>
#include <string>

#include <rtm/Manager.h>

namespace testsupport {

template <class T>
int hostComponent(int argc, char** argv, const char* spec[]) {
  static const char** s_spec = nullptr;
  static std::string s_program;
  s_spec = spec;
  s_program = argv[0];
  s_program = s_program.substr(s_program.rfind('/') + 1);
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc([](RTC::Manager* m) {
    coil::Properties profile(s_spec);
    m->registerFactory(profile, RTC::Create<T>, RTC::Delete<T>);
    if (m->createComponent(profile.getProperty("implementation_id").c_str()) == nullptr) {
      std::cerr << s_program << ": the component was not created" << std::endl;
      std::_Exit(EXIT_FAILURE);
    }
  });
  manager->activateManager();
  manager->runManager(false);
  return 0;
}

}  // namespace testsupport

#endif
