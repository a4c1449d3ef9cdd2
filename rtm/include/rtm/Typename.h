// The name of an IDL data type as data ports publish it in
// dataport.data_type: the TypeCode's name, e.g. "TimedDoubleSeq".
#ifndef RTM_TYPENAME_H
#define RTM_TYPENAME_H

#include <string>

#include <omniORB4/CORBA.h>

namespace RTC {

template <class DataType>
const char* toTypename() {
  static const std::string name = [] {
    CORBA::Any any;
    any <<= DataType();
    CORBA::TypeCode_var tc = any.type();
    return std::string(tc->name());
  }();
  return name.c_str();
}

}  // namespace RTC

#endif
