// The manager's yes/no settings: "YES" or "NO" in any case, and the given
// default for anything else (an absent key included).
#ifndef RTM_SRC_YESNO_H
#define RTM_SRC_YESNO_H

#include <string>

#include <coil/stringutil.h>

namespace RTC {

inline bool isYes(const std::string& value, bool default_value) {
  return coil::toBool(value, "YES", "NO", default_value);
}

}  // namespace RTC

#endif
