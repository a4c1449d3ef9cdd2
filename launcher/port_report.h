// The report of a component's ports that the launcher prints on standard
// output: the number of ports, then for each port its name, its interfaces
// (instance name, type name, polarity) and its properties as NVUtil::dump
// prints them. Every line is flushed as it ends.
#ifndef TABRIMON_LAUNCHER_PORT_REPORT_H
#define TABRIMON_LAUNCHER_PORT_REPORT_H

#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/RTC.h>

void printPortReport(const RTC::PortServiceList& ports);

#endif
