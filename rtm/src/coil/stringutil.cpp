/*
 * Gathers small text helpers: case folding, blank trimming, escaping, splitting, list lookups,
 * path tests, argv building and printf-style formatting. They share no state, so they can be
 * called in any order. Some edit their argument in place and others return a new string, and the
 * larger ones are built from the smaller: split trims each piece, and the string form of includes
 * splits its list first.
 */
#include <coil/stringutil.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <istream>

namespace coil {

namespace {

// Only space and tab count, so the trimming functions below leave a trailing '\r' or '\n' in
// place.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string lowered(std::string str) {
  toLower(str);
  return str;
}

}  // namespace

void toUpper(std::string& str) {
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(str.begin(), str.end(), str.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
}

void toLower(std::string& str) {
  std::transform(str.begin(), str.end(), str.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
}

// Ends a line at "\n", "\r\n" or a lone "\r" and drops the terminator. An empty line and the end
// of input both return 0, so the caller must look at the stream state to tell them apart.
int getlinePortable(std::istream& istr, std::string& line) {
  line.clear();
  char c;
  while (istr.get(c)) {
    if (c == '\n') {
      break;
    }
    if (c == '\r') {
      // Peeking first keeps the next line's first character in the stream when the '\r' stands
      // alone.
      if (istr.peek() == '\n') {
        istr.get(c);
      }
      break;
    }
    line += c;
  }
  return static_cast<int>(line.size());
}

bool isEscaped(const std::string& str, std::string::size_type pos) {
  std::string::size_type backslashes = 0;
  while (pos > 0 && str[pos - 1] == '\\') {
    ++backslashes;
    --pos;
  }
  // Backslashes pair up from the left, so only an odd run escapes the character at pos: one before
  // it does, two are an escaped backslash and do not.
  return backslashes % 2 == 1;
}

std::string escape(const std::string str) {
  std::string out;
  out.reserve(str.size());
  for (char c : str) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string unescape(const std::string str) {
  std::string out;
  out.reserve(str.size());
  for (std::string::size_type i = 0; i < str.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (str[i] != '\\' || i + 1 == str.size()) {
      out += str[i];
      continue;
    }
    char c = str[++i];
    switch (c) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'f':
        out += '\f';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        // An unknown escape loses its backslash and keeps the character; this branch also turns a
        // doubled backslash back into one.
        out += c;
    }
  }
  return out;
}

void eraseBlank(std::string& str) {
  str.erase(std::remove_if(str.begin(), str.end(), isBlank), str.end());
}

void eraseHeadBlank(std::string& str) {
  std::string::size_type n = 0;
  while (n < str.size() && isBlank(str[n])) {
    ++n;
  }
  str.erase(0, n);
}

void eraseTailBlank(std::string& str) {
  std::string::size_type n = str.size();
  while (n > 0 && isBlank(str[n - 1])) {
    --n;
  }
  str.erase(n);
}

void eraseBothEndsBlank(std::string& str) {
  // Cutting the tail first leaves fewer characters to shift when the head is erased.
  eraseTailBlank(str);
  eraseHeadBlank(str);
}

std::string trim(const std::string& str) {
  std::string out(str);
  eraseBothEndsBlank(out);
  return out;
}

// Changes the argument itself and also returns a copy of the result, so callers may use either.
std::string normalize(std::string& str) {
  eraseBothEndsBlank(str);
  toLower(str);
  return str;
}

unsigned int replaceString(std::string& str, const std::string from, const std::string to) {
  // find matches an empty string at every position, so the loop below would not end properly
  // without this check.
  if (from.empty()) {
    return 0;
  }
  unsigned int count = 0;
  std::string::size_type pos = 0;
  while ((pos = str.find(from, pos)) != std::string::npos) {
    str.replace(pos, from.size(), to);
    // Skips the inserted text so it is not searched again: replacing "a" by "aa" in "aba" gives
    // "aabaa" and 2, not an endless growth.
    pos += to.size();
    ++count;
  }
  return count;
}

vstring split(const std::string& input, const std::string& delimiter, bool ignore_empty) {
  vstring result;
  if (input.empty()) {
    return result;
  }
  if (delimiter.empty()) {
    result.push_back(trim(input));
    return result;
  }
  std::string::size_type begin = 0;
  for (;;) {
    std::string::size_type end = input.find(delimiter, begin);
    // For the last piece end is npos; the huge count is cut by substr to what remains. "a," yields
    // "a" and then an empty piece.
    std::string piece = trim(input.substr(begin, end - begin));
    if (!piece.empty() || !ignore_empty) {
      result.push_back(piece);
    }
    if (end == std::string::npos) {
      return result;
    }
    begin = end + delimiter.size();
  }
}

bool toBool(std::string str, std::string yes, std::string no, bool default_value) {
  toUpper(str);
  toUpper(yes);
  toUpper(no);
  // Matches substrings regardless of case and tests yes first, so text holding both words is true.
  if (str.find(yes) != std::string::npos) {
    return true;
  }
  if (str.find(no) != std::string::npos) {
    return false;
  }
  return default_value;
}

bool includes(const vstring& list, std::string value, bool ignore_case) {
  if (ignore_case) {
    toLower(value);
  }
  for (const std::string& item : list) {
    if ((ignore_case ? lowered(item) : item) == value) {
      return true;
    }
  }
  return false;
}

bool includes(const std::string& list, std::string value, bool ignore_case) {
  return includes(split(list, ","), value, ignore_case);
}

bool isAbsolutePath(const std::string& str) {
  if (!str.empty() && str[0] == '/') {
    return true;
  }
  // A drive letter needs a separator after the colon: "C:/x" is absolute, "C:x" is not.
  if (str.size() >= 3 && std::isalpha(static_cast<unsigned char>(str[0])) && str[1] == ':' &&
      (str[2] == '\\' || str[2] == '/')) {
    return true;
  }
  return str.size() >= 2 && str[0] == '\\' && str[1] == '\\';
}

bool isURL(const std::string& str) {
  std::string::size_type pos = str.find("://");
  return pos != std::string::npos && pos > 0;
}

vstring unique_sv(vstring sv) {
  vstring result;
  for (const std::string& item : sv) {
    // Keeps the first occurrence of each item and thereby the input order.
    if (std::find(result.begin(), result.end(), item) == result.end()) {
      result.push_back(item);
    }
  }
  return result;
}

std::string flatten(vstring sv) {
  std::string result;
  for (std::size_t i = 0; i < sv.size(); ++i) {
    if (i > 0) {
      result += ", ";
    }
    result += sv[i];
  }
  return result;
}

// The caller owns the result and must delete[] each string and then the array; the closing null
// pointer marks the end.
char** toArgv(const vstring& args) {
  char** argv = new char*[args.size() + 1];
  for (std::size_t i = 0; i < args.size(); ++i) {
    argv[i] = new char[args[i].size() + 1];
    std::memcpy(argv[i], args[i].c_str(), args[i].size() + 1);
  }
  argv[args.size()] = 0;
  return argv;
}

std::string sprintf(const char* fmt, ...) {
  char small[256];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) {
    return std::string();
  }
  // n excludes the terminator, so 255 characters still fit in small and 256 take the longer path.
  if (static_cast<std::size_t>(n) < sizeof small) {
    return std::string(small, static_cast<std::size_t>(n));
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  // The first pass used up the argument list, so it has to be started again.
  va_start(ap, fmt);
  std::vsnprintf(&big[0], big.size(), fmt, ap);
  va_end(ap);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

}  // namespace coil
