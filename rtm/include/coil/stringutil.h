// String helpers used throughout the middleware: trimming, splitting,
// escaping, case, boolean words, and text to value conversion.
#ifndef COIL_STRINGUTIL_H
#define COIL_STRINGUTIL_H

#include <sstream>
#include <string>
#include <vector>

namespace coil {

typedef std::vector<std::string> vstring;

// In-place case conversion (ASCII).
void toUpper(std::string& str);
void toLower(std::string& str);

// Reads one line (without its end, accepting "\n", "\r\n" and "\r") into
// line; returns its length.
int getlinePortable(std::istream& istr, std::string& line);

// True when the character at pos is preceded by an odd number of backslashes.
bool isEscaped(const std::string& str, std::string::size_type pos);
// Backslash escapes: escape() writes \t \n \f \r \\ for those characters;
// unescape() turns \t \n \f \r back and any other "\x" into x.
std::string escape(const std::string str);
std::string unescape(const std::string str);

// Blanks are spaces and tabs.
void eraseBlank(std::string& str);
void eraseHeadBlank(std::string& str);
void eraseTailBlank(std::string& str);
void eraseBothEndsBlank(std::string& str);
// A copy of str without blanks at either end.
std::string trim(const std::string& str);
// Trims and lower-cases str in place and returns the result.
std::string normalize(std::string& str);

// Replaces every occurrence of from by to; returns the number of replacements.
unsigned int replaceString(std::string& str, const std::string from, const std::string to);

// Pieces of input between delimiters, each trimmed. Empty input gives an empty
// vector; ignore_empty drops empty pieces.
vstring split(const std::string& input, const std::string& delimiter, bool ignore_empty = false);

// Case-insensitive: true if str contains yes, else false if it contains no,
// else default_value.
bool toBool(std::string str, std::string yes, std::string no, bool default_value = true);

// Whether value is one of the entries of list (a vector or a comma list).
bool includes(const vstring& list, std::string value, bool ignore_case = true);
bool includes(const std::string& list, std::string value, bool ignore_case = true);

// "/..." on POSIX; "X:\..." and "\\host" are accepted as well.
bool isAbsolutePath(const std::string& str);
// "<scheme>://..." form.
bool isURL(const std::string& str);

// The entries of sv without repeats, in their first order.
vstring unique_sv(vstring sv);
// Entries joined with ", ".
std::string flatten(vstring sv);
// A null-terminated argv array of copies of args; the caller frees each
// string with delete[] and the array with delete[].
char** toArgv(const vstring& args);

// printf into a std::string.
std::string sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The text of any value printable with operator<<.
template <class Printable>
std::string otos(Printable n) {
  std::ostringstream str;
  str << n;
  return str.str();
}

// Converts text to a value with operator>>: false for a null pointer or when
// nothing could be read; leading blanks are skipped and trailing text is
// ignored ("1.5abc" gives 1.5).
template <typename To>
bool stringTo(To& val, const char* str) {
  if (str == 0) {
    return false;
  }
  std::stringstream s;
  if ((s << str).fail()) {
    return false;
  }
  if ((s >> val).fail()) {
    return false;
  }
  return true;
}

// A string takes the whole text, blanks included.
template <>
inline bool stringTo<std::string>(std::string& val, const char* str) {
  if (str == 0) {
    return false;
  }
  val = str;
  return true;
}

}  // namespace coil

#endif
