/*
 * Splits the text of component and port paths into naming host, port and name parts, and builds
 * addresses and default paths from them. parsePath cuts the text at slashes, gives the first piece
 * to parseHost and each further non-empty piece to splitKind. Escapes survive the first cut and
 * are removed only in splitKind, since a backslash may protect a dot as well as a slash.
 */
#include <peer/rtpath.h>

#include <sys/utsname.h>

#include <cstdlib>

#include <peer/failure.h>

namespace peer {

namespace {

const char* const kForm = "expected /<naming host>[:<port>]/<context>/.../<name>.rtc";

// Splits at unescaped '/', keeping the escapes for the next step.
std::vector<std::string> splitSlashes(const std::string& text) {
  // Starting with one part means that even empty text yields parts[0], which parsePath reads
  // without a test.
  std::vector<std::string> parts(1);
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      parts.back() += text.substr(i, 2);
      ++i;
    } else if (text[i] == '/') {
      parts.emplace_back();
    } else {
      parts.back() += text[i];
    }
  }
  return parts;
}

// The last unescaped dot separates id from kind: "a.b.rtc" gives "a.b" and "rtc", while "a\.b"
// gives the id "a.b" and no kind.
NamePart splitKind(const std::string& escaped) {
  std::string::size_type dot = std::string::npos;
  for (std::string::size_type i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\') {
      ++i;
    } else if (escaped[i] == '.') {
      dot = i;
    }
  }
  auto unescape = [](const std::string& s) {
    std::string out;
    for (std::string::size_type i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size()) ++i;
      out += s[i];
    }
    return out;
  };
  if (dot == std::string::npos) return {unescape(escaped), std::string()};
  return {unescape(escaped.substr(0, dot)), unescape(escaped.substr(dot + 1))};
}

void parseHost(const std::string& text, const std::string& hostPart, RtPath& path) {
  std::string::size_type colon = hostPart.rfind(':');
  path.host = hostPart.substr(0, colon);
  if (colon != std::string::npos) {
    std::string portText = hostPart.substr(colon + 1);
    char* end = nullptr;
    long port = std::strtol(portText.c_str(), &end, 10);
    // The empty test catches "host:", *end catches "28x", and a number too long for strtol comes
    // back as the largest or smallest long and fails the range. Without a colon, path.port keeps
    // its default.
    if (portText.empty() || *end != '\0' || port < 1 || port > 65535) {
      throw Failure("'" + text + "': bad naming service port '" + portText + "'");
    }
    path.port = static_cast<int>(port);
  }
  if (path.host.empty()) throw Failure("'" + text + "': no naming host; " + kForm);
}

}  // namespace

std::string RtPath::address() const { return host + ":" + std::to_string(port); }

std::string RtPath::corbaloc() const { return "corbaloc::" + address() + "/NameService"; }

std::string partText(const NamePart& part) {
  return part.kind.empty() ? part.id : part.id + "." + part.kind;
}

std::string localHostName() {
  struct utsname u;
  return uname(&u) == 0 ? u.nodename : "localhost";
}

std::string hostContextPath(const std::string& name) {
  // A name with a slash is taken as a path already; a plain one such as "A0" becomes "<this
  // host>.host_cxt/A0.rtc", which is relative.
  if (name.find('/') != std::string::npos) return name;
  return localHostName() + ".host_cxt/" + name + ".rtc";
}

RtPath parsePath(const std::string& text) {
  if (text.empty() || text[0] != '/') throw Failure("'" + text + "' is not absolute; " + kForm);
  std::vector<std::string> parts = splitSlashes(text.substr(1));
  RtPath path;
  path.text = text;
  parseHost(text, parts[0], path);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // Doubled and trailing slashes add no part, so "/host/" has an empty name, just like "/host".
    if (parts[i].empty()) continue;
    path.name.push_back(splitKind(parts[i]));
  }
  return path;
}

PortPath parsePortPath(const std::string& text) {
  std::string::size_type slash = text.rfind('/');
  std::string::size_type colon =
      slash == std::string::npos ? std::string::npos : text.find(':', slash);
  // The colon is searched only after the last slash. In "/host:2809" that slash is the first
  // character, so the colon belongs to the naming host and no port is named.
  if (slash == 0 || colon == std::string::npos || colon + 1 == text.size()) {
    throw Failure("'" + text + "' names no port; expected <component path>:<port name>");
  }
  PortPath port;
  port.text = text;
  port.component = parsePath(text.substr(0, colon));
  port.port = text.substr(colon + 1);
  if (port.component.name.empty()) {
    throw Failure("'" + text + "' names no component; expected <component path>:<port name>");
  }
  return port;
}

}  // namespace peer
