// NVUtil: helpers for SDOPackage::NVList, the name/value lists (CORBA::Any
// values) that carry profiles and connector properties between peers.
// Conversions to and from coil::Properties use string values only. omniORB
// copies Any values only after CORBA::ORB_init, so these need an ORB.
#ifndef RTM_NVUTIL_H
#define RTM_NVUTIL_H

#include <ostream>
#include <string>

#include <rtm/idl/SDOPackageSkel.h>
#include <coil/Properties.h>

namespace NVUtil {

// A name/value pair holding any value the Any accepts (numbers, CORBA
// objects and references, structs with generated insertion operators).
template <class Value>
SDOPackage::NameValue newNV(const char* name, Value value) {
  SDOPackage::NameValue nv;
  nv.name = CORBA::string_dup(name);
  nv.value <<= value;
  return nv;
}
// String values are copied.
SDOPackage::NameValue newNV(const char* name, const char* value);
SDOPackage::NameValue newNV(const char* name, char* value);
SDOPackage::NameValue newNV(const char* name, const std::string& value);
SDOPackage::NameValue newNVChar(const char* name, const CORBA::Char value);
SDOPackage::NameValue newNVBool(const char* name, const CORBA::Boolean value);
SDOPackage::NameValue newNVOctet(const char* name, const CORBA::Octet value);
SDOPackage::NameValue newNVAny(const char* name, const CORBA::Any& value);

// Replaces the contents of nv by one string entry per leaf of prop.
void copyFromProperties(SDOPackage::NVList& nv, const coil::Properties& prop);
// Sets prop's value of each entry of nv that holds a string; others are skipped.
void copyToProperties(coil::Properties& prop, const SDOPackage::NVList& nv);
coil::Properties toProperties(const SDOPackage::NVList& nv);

// The value of the first entry called name, or an empty Any.
const CORBA::Any& find(const SDOPackage::NVList& nv, const char* name);
// The index of the first entry called name, or -1.
CORBA::Long find_index(const SDOPackage::NVList& nv, const char* name);
bool isString(const SDOPackage::NVList& nv, const char* name);
bool isStringValue(const SDOPackage::NVList& nv, const char* name, const char* value);
// The string value of the entry called name, or "".
std::string toString(const SDOPackage::NVList& nv, const char* name);
// Adds value to the comma list of the entry called name unless it is already
// one of its items; adds the entry when missing. False when the entry does
// not hold a string.
bool appendStringValue(SDOPackage::NVList& nv, const char* name, const char* value);
// Appends every entry of src to dest.
void append(SDOPackage::NVList& dest, const SDOPackage::NVList& src);

// One line per entry, in order: "<name>: <value>" for strings,
// "<name>: not a string value" otherwise.
void dump(const SDOPackage::NVList& nv);
std::ostream& dump(std::ostream& out, const SDOPackage::NVList& nv);
std::string toString(const SDOPackage::NVList& nv);

}  // namespace NVUtil

#endif
