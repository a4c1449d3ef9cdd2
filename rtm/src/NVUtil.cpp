/*
 * Builds, searches and prints CORBA name/value lists and converts them to and from
 * coil::Properties. Lookups by name go through find_index(), so the first of several equal names
 * counts. Text is read through stringOf(), which makes a value of another type look like no text
 * at all; the callers then skip it, return "" or false, or print a substitute.
 */
#include <rtm/NVUtil.h>

#include <coil/stringutil.h>

#include <iostream>
#include <sstream>

namespace NVUtil {

namespace {

// The string an Any holds, or 0.
const char* stringOf(const CORBA::Any& value) {
  // The Any keeps ownership of the extracted text, so the pointer is good only while that Any
  // lives and is not assigned to.
  const char* text = 0;
  if (value >>= text) {
    return text;
  }
  return 0;
}

SDOPackage::NameValue stringNV(const char* name, const char* value) {
  SDOPackage::NameValue nv;
  // The name member takes over a plain char pointer and frees it later, so it must get a copy of
  // its own.
  nv.name = CORBA::string_dup(name);
  nv.value <<= value;
  return nv;
}

}  // namespace

SDOPackage::NameValue newNV(const char* name, const char* value) { return stringNV(name, value); }

SDOPackage::NameValue newNV(const char* name, char* value) { return stringNV(name, value); }

SDOPackage::NameValue newNV(const char* name, const std::string& value) {
  return stringNV(name, value.c_str());
}

SDOPackage::NameValue newNVChar(const char* name, const CORBA::Char value) {
  SDOPackage::NameValue nv;
  nv.name = CORBA::string_dup(name);
  // The IDL types char, boolean and octet may share a C++ type, so the from_ wrappers tell the Any
  // which one is meant.
  nv.value <<= CORBA::Any::from_char(value);
  return nv;
}

SDOPackage::NameValue newNVBool(const char* name, const CORBA::Boolean value) {
  SDOPackage::NameValue nv;
  nv.name = CORBA::string_dup(name);
  nv.value <<= CORBA::Any::from_boolean(value);
  return nv;
}

SDOPackage::NameValue newNVOctet(const char* name, const CORBA::Octet value) {
  SDOPackage::NameValue nv;
  nv.name = CORBA::string_dup(name);
  nv.value <<= CORBA::Any::from_octet(value);
  return nv;
}

SDOPackage::NameValue newNVAny(const char* name, const CORBA::Any& value) {
  SDOPackage::NameValue nv;
  nv.name = CORBA::string_dup(name);
  nv.value = value;
  return nv;
}

// Replaces whatever the list held before.
void copyFromProperties(SDOPackage::NVList& nv, const coil::Properties& prop) {
  std::vector<std::string> keys = prop.propertyNames();
  nv.length(static_cast<CORBA::ULong>(keys.size()));
  for (CORBA::ULong i = 0; i < keys.size(); ++i) {
    nv[i] = stringNV(keys[i].c_str(), prop.getProperty(keys[i]).c_str());
  }
}

void copyToProperties(coil::Properties& prop, const SDOPackage::NVList& nv) {
  for (CORBA::ULong i = 0; i < nv.length(); ++i) {
    // Values that are not strings are passed over, and properties the list does not name keep
    // their values.
    if (const char* text = stringOf(nv[i].value)) {
      prop.setProperty(static_cast<const char*>(nv[i].name), text);
    }
  }
}

coil::Properties toProperties(const SDOPackage::NVList& nv) {
  coil::Properties prop;
  copyToProperties(prop, nv);
  return prop;
}

const CORBA::Any& find(const SDOPackage::NVList& nv, const char* name) {
  // Gives a missing name something lasting to refer to. For a name that is found, the reference
  // points into nv and ends with a change to that list.
  static const CORBA::Any empty;
  CORBA::Long index = find_index(nv, name);
  return index < 0 ? empty : nv[static_cast<CORBA::ULong>(index)].value;
}

CORBA::Long find_index(const SDOPackage::NVList& nv, const char* name) {
  for (CORBA::ULong i = 0; i < nv.length(); ++i) {
    if (std::string(nv[i].name) == name) {
      return static_cast<CORBA::Long>(i);
    }
  }
  return -1;
}

bool isString(const SDOPackage::NVList& nv, const char* name) {
  return stringOf(find(nv, name)) != 0;
}

bool isStringValue(const SDOPackage::NVList& nv, const char* name, const char* value) {
  const char* text = stringOf(find(nv, name));
  return text != 0 && std::string(text) == value;
}

std::string toString(const SDOPackage::NVList& nv, const char* name) {
  const char* text = stringOf(find(nv, name));
  return text != 0 ? text : "";
}

// Treats the value as a comma-separated set: adding "c" to "a,b" gives "a,b,c", while adding "b"
// changes nothing and still returns true. False means that the entry exists but is not a string.
bool appendStringValue(SDOPackage::NVList& nv, const char* name, const char* value) {
  CORBA::Long index = find_index(nv, name);
  if (index < 0) {
    CORBA::ULong n = nv.length();
    nv.length(n + 1);
    nv[n] = stringNV(name, value);
    return true;
  }
  CORBA::Any& entry = nv[static_cast<CORBA::ULong>(index)].value;
  const char* text = stringOf(entry);
  if (text == 0) {
    return false;
  }
  std::string list(text);
  for (const std::string& item : coil::split(list, ",")) {
    if (item == value) {
      return true;
    }
  }
  list += list.empty() ? value : std::string(",") + value;
  // The insertion copies the new text and frees the old one, so text must not be used after this.
  entry <<= list.c_str();
  return true;
}

// Equal names are not merged; find() keeps returning the entry that was in dest first.
void append(SDOPackage::NVList& dest, const SDOPackage::NVList& src) {
  CORBA::ULong n = dest.length();
  dest.length(n + src.length());
  for (CORBA::ULong i = 0; i < src.length(); ++i) {
    dest[n + i] = src[i];
  }
}

std::ostream& dump(std::ostream& out, const SDOPackage::NVList& nv) {
  for (CORBA::ULong i = 0; i < nv.length(); ++i) {
    const char* text = stringOf(nv[i].value);
    out << static_cast<const char*>(nv[i].name) << ": " << (text != 0 ? text : "not a string value")
        << std::endl;
  }
  return out;
}

void dump(const SDOPackage::NVList& nv) { dump(std::cout, nv); }

std::string toString(const SDOPackage::NVList& nv) {
  std::ostringstream out;
  dump(out, nv);
  return out.str();
}

}  // namespace NVUtil
