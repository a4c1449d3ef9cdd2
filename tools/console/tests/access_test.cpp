// The access rules of the console and the map from URL paths to its files.
#include <gtest/gtest.h>

#include "access.h"
#include "static_files.h"

namespace console {
namespace {

// Forty hex digits, the length of a token the console makes itself, but fixed so that the cases
// can spell out wrong variants.
const std::string kToken = "0123456789abcdef0123456789abcdef01234567";

TEST(Access, HostTokenAndOrigin) {
  Access access("127.0.0.1", 8081, {"robot.lab"}, kToken);
  // The token comes second in the header, so the check has to find its own cookie among others.
  // The port is part of the name because browsers share cookies between all ports of a host.
  const std::string cookie = "other=1; tabrimon_console_8081=" + kToken;
  struct Case {
    const char* what;
    RequestFacts request;
    Access::Verdict verdict;
  };
  // The rows also fix the order of the checks: a foreign host without a token is kForbidden, not
  // kNoToken, so the host is judged first. The wrong token is the right one shifted by a digit,
  // equal in length. "ROBOT.lab" matches "robot.lab", so case does not count. A socket needs an
  // origin equal to the very host it asks for: localhost is accepted as a host, yet refused as the
  // origin of a request to 127.0.0.1.
  const Case cases[] = {
      {"token in the URL",
       {"/?token=" + kToken, "127.0.0.1:8081", "", "", false},
       Access::kAllowed},
      {"token in the cookie", {"/app.js", "localhost:8081", cookie, "", false}, Access::kAllowed},
      {"no token", {"/", "127.0.0.1:8081", "", "", false}, Access::kNoToken},
      {"wrong token",
       {"/?token=" + kToken.substr(1) + "0", "127.0.0.1:8081", "", "", false},
       Access::kNoToken},
      {"cookie of another port",
       {"/", "127.0.0.1:8081", "tabrimon_console_8080=" + kToken, "", false},
       Access::kNoToken},
      {"token as another parameter",
       {"/?x=" + kToken, "127.0.0.1:8081", "", "", false},
       Access::kNoToken},
      {"foreign host",
       {"/?token=" + kToken, "evil.example:8081", "", "", false},
       Access::kForbidden},
      {"foreign host without token", {"/", "evil.example", "", "", false}, Access::kForbidden},
      {"right host, wrong port",
       {"/?token=" + kToken, "127.0.0.1:8080", "", "", false},
       Access::kForbidden},
      {"allowed host", {"/?token=" + kToken, "ROBOT.lab:8081", "", "", false}, Access::kAllowed},
      {"socket from the page",
       {"/ws", "127.0.0.1:8081", cookie, "http://127.0.0.1:8081", true},
       Access::kAllowed},
      {"socket from another site",
       {"/ws", "127.0.0.1:8081", cookie, "http://evil.example", true},
       Access::kForbidden},
      {"socket without origin", {"/ws", "127.0.0.1:8081", cookie, "", true}, Access::kForbidden},
      {"socket, origin of another console",
       {"/ws", "127.0.0.1:8081", cookie, "http://localhost:8081", true},
       Access::kForbidden},
  };
  for (const Case& c : cases) EXPECT_EQ(access.check(c.request), c.verdict) << c.what;
}

TEST(Access, TokenAndCookie) {
  // No token is passed, so each object makes its own; two with the same address and port must
  // still differ.
  Access a("127.0.0.1", 8080, {});
  Access b("127.0.0.1", 8080, {});
  EXPECT_EQ(a.token().size(), 40u);  // 160 bits
  EXPECT_NE(a.token(), b.token());
  EXPECT_EQ(a.setCookie(),
            "tabrimon_console_8080=" + a.token() + "; Path=/; HttpOnly; SameSite=Strict");
  // The value is decoded after the query is split: %2F becomes "/" and %3A becomes ":". A
  // parameter that is absent gives an empty string.
  EXPECT_EQ(queryValue("/csv?port=%2Fa%3Ab&seconds=5", "port"), "/a:b");
  EXPECT_EQ(queryValue("/csv?port=x", "seconds"), "");
}

TEST(StaticFiles, OnlyTheConsolesOwnFiles) {
  StaticFiles files("/srv/console");
  struct Case {
    const char* path;
    bool mapped;  // to a name of ours (the file itself need not exist here)
    const char* file;
  };
  // Names are matched against what is meant to be served, not merely cleaned of dots:
  // three.module.js maps while its neighbour three.js does not, and a path without its leading
  // slash is refused.
  const Case cases[] = {
      {"/", true, "/srv/console/www/index.html"},
      {"/app.js", true, "/srv/console/www/app.js"},
      {"/vendor/uPlot.esm.js", true, "/srv/console/node_modules/uplot/dist/uPlot.esm.js"},
      {"/vendor/three/build/three.module.js", true,
       "/usr/share/javascript/three/build/three.module.js"},
      {"/vendor/three/build/three.js", false, ""},
      {"/../CMakeLists.txt", false, ""},
      {"/..", false, ""},
      {"/%2e%2e/x.js", false, ""},
      {"/sub/app.js", false, ""},
      {"/.hidden.js", false, ""},
      {"/app.js.map", false, ""},
      {"/notes.txt", false, ""},
      {"/vendor/elk-worker.js", false, ""},
      {"app.js", false, ""},
  };
  for (const Case& c : cases) {
    std::string file, type;
    // The result is ignored here, because a mapped file need not exist on the machine running the
    // test; for such rows just the path written to file counts.
    files.lookup(c.path, file, type);
    if (c.mapped) {
      EXPECT_EQ(file, c.file) << c.path;
    } else {
      EXPECT_FALSE(files.lookup(c.path, file, type)) << c.path;
      // Even when lookup refuses a path, it must not leave a name under www behind in file.
      EXPECT_EQ(file.find("/srv/console/www/"), std::string::npos) << c.path << " -> " << file;
    }
  }
}

}  // namespace
}  // namespace console
