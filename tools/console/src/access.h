// Who may use the console. Every HTTP request and the WebSocket need the
// console's token, either as ?token=TOKEN in the URL or as the cookie the
// console sets on the first page it serves (HttpOnly, SameSite=Strict; its
// name carries the port, since browsers share cookies across the ports of a
// host). The Host header must name the console as it was printed, as
// localhost or 127.0.0.1 with its port, or a name allowed with --allow-host,
// so that a page of another site that a DNS name was pointed at us cannot
// reach the console through the user's browser; a WebSocket upgrade must
// also come from the console's own page (its Origin). The token is 160 bits
// from the kernel's random source. Immutable after construction: safe to use
// from every thread.
#ifndef CONSOLE_ACCESS_H
#define CONSOLE_ACCESS_H

#include <string>
#include <vector>

namespace console {

struct RequestFacts {
  std::string target;  // "/path?query"
  std::string host;    // the Host header
  std::string cookie;  // the Cookie header
  std::string origin;  // the Origin header
  bool upgrade = false;
};

class Access {
 public:
  enum Verdict { kAllowed = 200, kNoToken = 401, kForbidden = 403 };

  // address and port as printed; allowedHosts are further names (with or
  // without ":port") the Host header may carry. An empty token makes one.
  Access(const std::string& address, int port, const std::vector<std::string>& allowedHosts,
         std::string token = std::string());

  const std::string& token() const { return token_; }
  const std::string& cookieName() const { return cookieName_; }
  // The Set-Cookie value that hands the token to the page.
  std::string setCookie() const;

  Verdict check(const RequestFacts& request) const;
  // Whether the token came in the URL (the page then gets the cookie).
  bool tokenInUrl(const std::string& target) const;

 private:
  bool hostAllowed(const std::string& host) const;
  bool matches(const std::string& candidate) const;

  std::string token_;
  std::string cookieName_;
  std::vector<std::string> hosts_;
};

// 20 bytes from getrandom(2) as 40 hex digits.
std::string randomToken();

// The value of `name` in a query string "a=1&b=2" ("" when absent); %XX and
// '+' are decoded.
std::string queryValue(const std::string& target, const std::string& name);
// The path part of a target, without the query.
std::string targetPath(const std::string& target);

}  // namespace console

#endif
