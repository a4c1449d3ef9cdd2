/*
 * Translates between a connector profile's name-value list and the values the data ports work
 * with. Settings are read by turning the list into a property tree and merging its general and
 * side-specific branches; single entries are looked up by key in the list itself. Writers append
 * at the end and do not check for an existing key, except for the default byte order.
 */
#include "ConnectorProperties.h"

#include <coil/stringutil.h>
#include <rtm/NVUtil.h>

#include "PortOrb.h"

namespace RTC {

coil::Properties connectorProperties(const ConnectorProfile& profile, const char* side) {
  coil::Properties all = NVUtil::toProperties(profile.properties);
  coil::Properties result;
  if (const coil::Properties* dataport = all.findNode("dataport")) {
    result = *dataport;
  }
  if (const coil::Properties* own = all.findNode(std::string("dataport.") + side)) {
    // The side's own entries go on last so that they override the general ones.
    result << *own;
  }
  return result;
}

bool cdrByteOrder(const coil::Properties& prop, bool& little_endian) {
  little_endian = true;
  if (prop.findNode("serializer") == 0) return true;
  const coil::vstring items = coil::split(prop.getProperty("serializer.cdr.endian"), ",");
  if (items.empty()) return true;
  // Only the first choice counts: "big,little" selects big.
  std::string first = items[0];
  coil::normalize(first);
  if (first == "little") return true;
  if (first == "big") {
    little_endian = false;
    return true;
  }
  return false;
}

void addDefaultByteOrder(ConnectorProfile& profile) {
  const char* const key = "dataport.serializer.cdr.endian";
  if (NVUtil::find_index(profile.properties, key) < 0) {
    appendStringEntry(profile.properties, key, "little,big");
  }
}

void appendStringEntry(SDOPackage::NVList& list, const char* name, const char* value) {
  const CORBA::ULong n = list.length();
  list.length(n + 1);
  list[n] = NVUtil::newNV(name, value);
}

void appendObjectEntry(SDOPackage::NVList& list, const char* name, CORBA::Object_ptr object) {
  const CORBA::ULong n = list.length();
  list.length(n + 1);
  list[n].name = CORBA::string_dup(name);
  list[n].value <<= object;
}

// The caller owns the returned reference and must release it: _retn hands over the local's hold,
// and _duplicate adds a new one.
CORBA::Object_ptr peerObject(const SDOPackage::NVList& list, const char* ior_key,
                             const char* ref_key) {
  const char* ior = 0;
  const CORBA::Long ior_index = NVUtil::find_index(list, ior_key);
  if (ior_index >= 0 && (list[static_cast<CORBA::ULong>(ior_index)].value >>= ior)) {
    try {
      CORBA::Object_var object = portOrb()->string_to_object(ior);
      // A nil result is no answer either, so the search goes on with the reference entry.
      if (!CORBA::is_nil(object)) return object._retn();
    } catch (const CORBA::Exception&) {
      // Not an IOR; the reference entry may still name the peer.
    }
  }
  const CORBA::Long ref_index = NVUtil::find_index(list, ref_key);
  CORBA::Object_ptr ref = CORBA::Object::_nil();
  if (ref_index >= 0 &&
      (list[static_cast<CORBA::ULong>(ref_index)].value >>= CORBA::Any::to_object(ref))) {
    return CORBA::Object::_duplicate(ref);
  }
  return CORBA::Object::_nil();
}

namespace {
const char* const kMessageLimitKey = "dataport.corba_cdr.max_message_size";
}  // namespace

std::size_t publishedMessageLimit(const SDOPackage::NVList& list) {
  const CORBA::Long index = NVUtil::find_index(list, kMessageLimitKey);
  const char* text = 0;
  // An entry that does not hold a string is treated like an absent one.
  if (index < 0 || !(list[static_cast<CORBA::ULong>(index)].value >>= text)) return 0;
  unsigned long limit = 0;
  return coil::stringTo(limit, text) ? static_cast<std::size_t>(limit) : 0;
}

void publishMessageLimit(SDOPackage::NVList& list) {
  appendStringEntry(list, kMessageLimitKey, std::to_string(omniORB::giopMaxMsgSize()).c_str());
}

}  // namespace RTC
