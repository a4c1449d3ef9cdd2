/*
 * Shows CORBA Any values as text and reads and edits named entries of an NVList. The readers scan
 * from the front and take the first entry with both the name and the wanted type, so a namesake of
 * another type is passed over. The writers either grow the list by one entry or, in nvSet, replace
 * a value in place.
 */
#include <peer/nv.h>

#include <cstring>

#include <peer/numbers.h>
#include <rtm/NVUtil.h>

namespace peer {

std::string anyText(const CORBA::Any& value) {
  CORBA::TypeCode_var type = value.type();
  switch (type->kind()) {
    case CORBA::tk_string: {
      const char* s = nullptr;
      // The extracted string still belongs to the Any; returning a std::string copies it.
      value >>= s;
      return s;
    }
    case CORBA::tk_objref:
      return "<object reference>";
    case CORBA::tk_boolean: {
      CORBA::Boolean b = false;
      value >>= CORBA::Any::to_boolean(b);
      return b ? "true" : "false";
    }
    case CORBA::tk_short: {
      CORBA::Short v = 0;
      value >>= v;
      return std::to_string(v);
    }
    case CORBA::tk_ushort: {
      CORBA::UShort v = 0;
      value >>= v;
      return std::to_string(v);
    }
    case CORBA::tk_long: {
      CORBA::Long v = 0;
      value >>= v;
      return std::to_string(v);
    }
    case CORBA::tk_ulong: {
      CORBA::ULong v = 0;
      value >>= v;
      return std::to_string(v);
    }
    case CORBA::tk_longlong: {
      CORBA::LongLong v = 0;
      value >>= v;
      return std::to_string(v);
    }
    case CORBA::tk_ulonglong: {
      CORBA::ULongLong v = 0;
      value >>= v;
      return std::to_string(v);
    }
    case CORBA::tk_float: {
      CORBA::Float v = 0;
      value >>= v;
      return formatShortest(v);
    }
    case CORBA::tk_double: {
      CORBA::Double v = 0;
      value >>= v;
      return formatShortest(v);
    }
    case CORBA::tk_null:
    case CORBA::tk_void:
      return "<empty>";
    default:
      break;
  }
  try {
    // Only some kinds of type have an id, structures and enumerations among them; for others, such
    // as sequences, id() throws BadKind.
    return std::string("<value of type ") + type->id() + ">";
  } catch (const CORBA::TypeCode::BadKind&) {
    return "<value>";
  }
}

// A missing entry and an entry holding an empty string both give an empty result; nvHasString
// tells the two apart.
std::string nvString(const SDOPackage::NVList& list, const char* name) {
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    const char* s = nullptr;
    if (std::strcmp(list[i].name.in(), name) == 0 && (list[i].value >>= s)) return s;
  }
  return std::string();
}

bool nvHasString(const SDOPackage::NVList& list, const char* name) {
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    const char* s = nullptr;
    if (std::strcmp(list[i].name.in(), name) == 0 && (list[i].value >>= s)) return true;
  }
  return false;
}

CORBA::Object_ptr nvObject(const SDOPackage::NVList& list, const char* name) {
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    CORBA::Object_ptr obj = CORBA::Object::_nil();
    if (std::strcmp(list[i].name.in(), name) == 0 &&
        (list[i].value >>= CORBA::Any::to_object(obj))) {
      // Extraction leaves the reference with the Any, so the caller gets a duplicate of its own
      // and must release it.
      return CORBA::Object::_duplicate(obj);
    }
  }
  return CORBA::Object::_nil();
}

void nvAppend(SDOPackage::NVList& list, const char* name, const std::string& value) {
  CORBA::ULong n = list.length();
  // Growing a sequence keeps its entries, and the new last one is filled below.
  list.length(n + 1);
  list[n] = NVUtil::newNV(name, value);
}

void nvAppend(SDOPackage::NVList& list, const char* name, CORBA::Object_ptr value) {
  CORBA::ULong n = list.length();
  list.length(n + 1);
  list[n] = NVUtil::newNV(name, value);
}

void nvSet(SDOPackage::NVList& list, const char* name, const std::string& value) {
  // find_index answers a negative number for a missing name, so the sign must be tested before the
  // cast to an unsigned index.
  CORBA::Long at = NVUtil::find_index(list, name);
  if (at < 0) {
    nvAppend(list, name, value);
  } else {
    list[static_cast<CORBA::ULong>(at)].value <<= value.c_str();
  }
}

}  // namespace peer
