// Text of one number in the controller's data logs. formatNumber writes a
// double exactly as a standard output stream does with precision 3 and every
// other format setting at its default (printf's "%.3g"): at most three
// significant digits, fixed notation for decimal exponents -4 to 2 and
// scientific notation with a signed two-digit (or longer) exponent otherwise,
// trailing zeros and a bare decimal point dropped, "nan", "inf" and "-0" as
// the stream spells them. It works on a caller's buffer, takes no lock and
// allocates nothing, so the control cycle can use it in every period.
#ifndef TABRIMON_LOG_NUMBER_H
#define TABRIMON_LOG_NUMBER_H

#include <cstddef>

namespace tabrimon {

// Room that formatNumber may need for one number ("-1.23e+308" is the
// longest text it writes).
constexpr std::size_t kNumberTextMax = 16;

// Writes the text of value at out, without a terminating zero, and returns
// the position after its last character.
char* formatNumber(char* out, double value);

}  // namespace tabrimon

#endif
