/*
 * Asks the ports for their profiles one after another and prints each before asking for the next,
 * so an exception from a port ends the report after the ports already printed and goes on to the
 * caller.
 */
#include "port_report.h"

#include <rtm/NVUtil.h>

#include <iostream>

void printPortReport(const RTC::PortServiceList& ports) {
  const CORBA::ULong count = ports.length();
  std::cout << "Number of Ports: " << count << std::endl;
  std::cout << std::endl;
  for (CORBA::ULong i = 0; i < count; ++i) {
    // The _var owns the returned profile and frees it at the end of each pass; the strings printed
    // through in() are only borrowed from it.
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
