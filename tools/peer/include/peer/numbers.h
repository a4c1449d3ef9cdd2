// Numbers as our programs read and write them. A value is printed so
// that it reads back to the same double: "%.17g" for finite values, and
// "nan", "-nan", "inf", "-inf" for the others (the sign of a NaN kept). A
// list is the values joined by commas, an empty list the empty text.
// parseNumberList() takes such a list back; blanks around a value are
// allowed, and so are nan, -nan, inf and -inf; a finite number beyond the
// largest double (1e999) is refused.
#ifndef PEER_NUMBERS_H
#define PEER_NUMBERS_H

#include <string>
#include <vector>

namespace peer {

std::string formatNumber(double value);
// The shortest text that reads back to the same double ("0.3"), for
// messages and property values.
std::string formatShortest(double value);
std::string formatList(const std::vector<double>& values);

// False, with a reason naming the bad item, when an item is not a number
// or is out of range.
// Blank text is the empty list.
bool parseNumberList(const std::string& text, std::vector<double>& values, std::string& error);

}  // namespace peer

#endif
