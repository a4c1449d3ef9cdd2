/*
 * Decides whether a request may reach the console, from its Host, token and Origin. The
 * constructor settles the token, the cookie's name and the list of accepted hosts; check() then
 * only reads them. The helpers above it take the token out of the raw URL or Cookie header, and
 * both ways end in matches(), which refuses an empty candidate before comparing.
 */
#include "access.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace console {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Gives 0 to 15, or -1 for anything else, by which decode() recognises a malformed escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hex digits after it is copied as it stands: "%4a" becomes 4 * 16 + 10 = 74,
// the letter J, while a final "%4" stays "%4".
std::string decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of a cookie in a Cookie header "a=1; b=2".
std::string cookieValue(const std::string& header, const std::string& name) {
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string item = header.substr(pos, end - pos);
    // Cookies are separated by "; ", so the leading space must go before the name is compared.
    std::size_t first = item.find_first_not_of(' ');
    if (first != std::string::npos) item = item.substr(first);
    std::size_t eq = item.find('=');
    if (eq != std::string::npos && item.substr(0, eq) == name) return item.substr(eq + 1);
    pos = end + 1;
  }
  return std::string();
}

// Compares in a time that does not depend on where the texts differ.
bool sameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

}  // namespace

std::string randomToken() {
  unsigned char bytes[20];
  std::size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on until the
  // buffer is full.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
    got += static_cast<std::size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xa7 gives "a7".
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

std::string targetPath(const std::string& target) { return target.substr(0, target.find('?')); }

std::string queryValue(const std::string& target, const std::string& name) {
  std::size_t q = target.find('?');
  if (q == std::string::npos) return std::string();
  std::size_t pos = q + 1;
  while (pos <= target.size()) {
    std::size_t end = target.find('&', pos);
    if (end == std::string::npos) end = target.size();
    std::string item = target.substr(pos, end - pos);
    std::size_t eq = item.find('=');
    // The text is split before it is decoded, so an encoded '&' or '=' stays part of its name or
    // value. The first match wins.
    if (decode(item.substr(0, eq)) == name)
      return eq == std::string::npos ? std::string() : decode(item.substr(eq + 1));
    pos = end + 1;
  }
  return std::string();
}

Access::Access(const std::string& address, int port, const std::vector<std::string>& allowedHosts,
               std::string token)
    : token_(token.empty() ? randomToken() : std::move(token)),
      cookieName_("tabrimon_console_" + std::to_string(port)) {
  const std::string suffix = ":" + std::to_string(port);
  hosts_ = {lower(address) + suffix, "localhost" + suffix, "127.0.0.1" + suffix};
  for (const std::string& h : allowedHosts) {
    hosts_.push_back(lower(h));
    // With port 8080, "Robot" admits "robot" and "robot:8080"; "robot:9000" is taken with its own
    // port only.
    if (h.find(':') == std::string::npos) hosts_.push_back(lower(h) + suffix);
  }
}

std::string Access::setCookie() const {
  return cookieName_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

bool Access::hostAllowed(const std::string& host) const {
  const std::string h = lower(host);
  for (const std::string& allowed : hosts_)
    if (h == allowed) return true;
  return false;
}

bool Access::matches(const std::string& candidate) const {
  return !candidate.empty() && sameSecret(candidate, token_);
}

bool Access::tokenInUrl(const std::string& target) const {
  return matches(queryValue(target, "token"));
}

Access::Verdict Access::check(const RequestFacts& request) const {
  // The host is judged before the token, so a wrong Host gets 403 even with the right token.
  if (!hostAllowed(request.host)) return kForbidden;
  // Either source is enough: a stale token in the URL does no harm while the cookie is right.
  if (!tokenInUrl(request.target) && !matches(cookieValue(request.cookie, cookieName_)))
    return kNoToken;
  if (request.upgrade && lower(request.origin) != "http://" + lower(request.host))
    return kForbidden;
  return kAllowed;
}

}  // namespace console
