// Reading and writing the entries of a ConnectorProfile that the data ports
// use: the dataport.* settings of one side, the CDR byte order, and the
// object references peers publish as a stringified IOR or as an object.
#ifndef RTM_SRC_DATAPORT_CONNECTORPROPERTIES_H
#define RTM_SRC_DATAPORT_CONNECTORPROPERTIES_H

#include <cstddef>
#include <string>

#include <rtm/RTC.h>

namespace RTC {

// The dataport.* entries with dataport.<side>.* laid over them ("inport" or
// "outport"). For duplicate keys the last entry wins.
coil::Properties connectorProperties(const ConnectorProfile& profile, const char* side);

// The byte order of serializer.cdr.endian (first item of the list; little
// when the serializer settings are absent). False when the first item is
// neither little nor big.
bool cdrByteOrder(const coil::Properties& prop, bool& little_endian);

// Appends dataport.serializer.cdr.endian "little,big" when the profile has
// no such entry (a data port does this on connect).
void addDefaultByteOrder(ConnectorProfile& profile);

void appendStringEntry(SDOPackage::NVList& list, const char* name, const char* value);
void appendObjectEntry(SDOPackage::NVList& list, const char* name, CORBA::Object_ptr object);

// The object named by the first `ior_key` entry (a stringified IOR) or,
// when that is missing or unusable, by the first `ref_key` entry (an
// object reference). Nil when neither gives one.
CORBA::Object_ptr peerObject(const SDOPackage::NVList& list, const char* ior_key,
                             const char* ref_key);

// The largest message the in-port's ORB takes, in bytes, as it published
// it in dataport.corba_cdr.max_message_size; 0 when it published none.
std::size_t publishedMessageLimit(const SDOPackage::NVList& list);
void publishMessageLimit(SDOPackage::NVList& list);

}  // namespace RTC

#endif
