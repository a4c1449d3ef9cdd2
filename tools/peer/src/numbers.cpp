/*
 * Converts doubles to text and comma-separated text back to doubles. formatNumber writes 17
 * significant digits and formatShortest the fewest that read back as the same double: 0.1 gives
 * 0.10000000000000001 and 0.1. parseNumberList reads what formatList writes, the empty list
 * included.
 */
#include <peer/numbers.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace peer {

namespace {

std::string trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  std::string::size_type b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

}  // namespace

std::string formatNumber(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string formatShortest(double value) {
  if (!std::isfinite(value)) return formatNumber(value);
  char text[32];
  std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating zero, so r.ptr marks the end of the text.
  return std::string(text, r.ptr);
}

std::string formatList(const std::vector<double>& values) {
  std::string row;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) row += ',';
    row += formatNumber(values[i]);
  }
  return row;
}

bool parseNumberList(const std::string& text, std::vector<double>& values, std::string& error) {
  values.clear();
  // Blank text is an empty list, but a blank item within a list is an error: "1,,2" fails at
  // position 2, and "1,2," at position 3. After a failure, values still holds the numbers read
  // before it.
  if (trim(text).empty()) return true;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type comma = text.find(',', start);
    std::string item =
        trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (item.empty()) {
      error = "empty value at position " + std::to_string(values.size() + 1);
      return false;
    }
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old ERANGE could otherwise
    // be taken for this item's.
    errno = 0;
    double v = std::strtod(item.c_str(), &end);
    if (end != item.c_str() + item.size()) {
      error = "'" + item + "' is not a number";
      return false;
    }
    // Beyond the largest double strtod answers infinity; an "inf" is
    // written as such. (Values too small for a normal double stay: they
    // are doubles, and our own records print them.)
    if (errno == ERANGE && std::isinf(v)) {
      error = "'" + item + "' is out of the range of a double";
      return false;
    }
    values.push_back(v);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace peer
