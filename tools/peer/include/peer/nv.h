// Name/value lists (SDOPackage::NVList) as our programs read and write them:
// properties of ports, connectors and execution contexts carry strings,
// except the *_ref entries, which carry object references.
#ifndef PEER_NV_H
#define PEER_NV_H

#include <string>

#include <rtm/idl/SDOPackageSkel.h>

namespace peer {

// The value as text: a string as it is, a number printed, an object
// reference as "<object reference>", anything else "<value of type ID>".
std::string anyText(const CORBA::Any& value);

// The first entry of that name holding a string; "" when there is none.
std::string nvString(const SDOPackage::NVList& list, const char* name);
bool nvHasString(const SDOPackage::NVList& list, const char* name);

// The first entry of that name holding an object reference (nil if none);
// the caller owns the result.
CORBA::Object_ptr nvObject(const SDOPackage::NVList& list, const char* name);

void nvAppend(SDOPackage::NVList& list, const char* name, const std::string& value);
void nvAppend(SDOPackage::NVList& list, const char* name, CORBA::Object_ptr value);

// Sets the first entry of that name to the string, or appends one.
void nvSet(SDOPackage::NVList& list, const char* name, const std::string& value);

}  // namespace peer

#endif
