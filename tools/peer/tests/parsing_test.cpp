// Paths in the rtshell form and numbers as text: what is accepted, what
// it means, and the messages for what is not.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include <peer/failure.h>
#include <peer/numbers.h>
#include <peer/rtpath.h>

namespace peer {
namespace {

// Checks text conversion in both directions: paths into an address, id and kind pairs and a port
// name, and doubles to and from text. The two parsers report errors differently, and callers
// depend on that: the path functions throw Failure, while parseNumberList returns false and fills
// in a reason. Most cases sit in tables, with the input as the trace so that a failing entry can
// be identified.
TEST(Paths, PartsHostAndPort) {
  struct Row {
    const char* text;
    const char* address;
    std::vector<std::pair<std::string, std::string>> parts;
  };
  // A missing port becomes 2809. The kind starts after the last unescaped dot, so
  // my.domain.host_cxt gives my.domain and host_cxt, and Foo0 has an empty kind. An escaped dot or
  // slash stays in the id: a\.b is the id a.b with no kind.
  const Row rows[] = {
      {"/127.0.0.1:2809/myhost.host_cxt/Tabrimon_controller0.rtc",
       "127.0.0.1:2809",
       {{"myhost", "host_cxt"}, {"Tabrimon_controller0", "rtc"}}},
      {"/localhost", "localhost:2809", {}},
      {"/localhost:2810/", "localhost:2810", {}},
      {"/h/my.domain.host_cxt/Foo0", "h:2809", {{"my.domain", "host_cxt"}, {"Foo0", ""}}},
      {"/h/a\\.b/c\\/d.rtc", "h:2809", {{"a.b", ""}, {"c/d", "rtc"}}},
  };
  // In a lambda, a failed ASSERT returns from the lambda only, so the later rows are still
  // checked.
  auto check = [](const Row& r) {
    SCOPED_TRACE(r.text);
    RtPath p = parsePath(r.text);
    EXPECT_EQ(p.address(), r.address);
    ASSERT_EQ(p.name.size(), r.parts.size());
    for (std::size_t i = 0; i < r.parts.size(); ++i) {
      EXPECT_EQ(p.name[i].id, r.parts[i].first);
      EXPECT_EQ(p.name[i].kind, r.parts[i].second);
    }
  };
  for (const Row& r : rows) check(r);
  EXPECT_EQ(parsePath("/10.0.0.1:3000/x.rtc").corbaloc(), "corbaloc::10.0.0.1:3000/NameService");
}

TEST(Paths, PortPaths) {
  PortPath p = parsePortPath("/127.0.0.1:2809/h.host_cxt/C0.rtc:q_ref_out");
  EXPECT_EQ(p.port, "q_ref_out");
  EXPECT_EQ(p.component.address(), "127.0.0.1:2809");
  ASSERT_EQ(p.component.name.size(), 2u);
  EXPECT_EQ(p.component.name[1].id, "C0");
  // A dot after the colon belongs to the port name and is not split into id and kind.
  EXPECT_EQ(parsePortPath("/h/C0.rtc:C0.in").port, "C0.in");
}

TEST(Paths, MalformedPathsAreFailures) {
  for (const char* text :
       {"", "relative/C0.rtc", "/", "/:2809/x.rtc", "/h:notaport/x.rtc", "/h:70000/x.rtc"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parsePath(text), Failure);
  }
  // In /h:2809 the only colon belongs to the address, and /h:2809:port names a port but no
  // component.
  for (const char* text : {"/h/C0.rtc", "/h:2809", "/h/C0.rtc:", "/h:2809:port"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parsePortPath(text), Failure);
  }
}

TEST(Numbers, PrintedValuesReadBackToTheSameDouble) {
  const double values[] = {0.1,
                           -1.0 / 3,
                           3.1415 / 180,
                           1e-310,
                           std::numeric_limits<double>::max(),
                           -0.0,
                           std::numeric_limits<double>::min(),
                           42};
  for (double v : values) {
    std::string text = formatNumber(v);
    SCOPED_TRACE(text);
    double back = std::strtod(text.c_str(), nullptr);
    // Compares the bytes because == would accept 0.0 for -0.0.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
  }
  EXPECT_EQ(formatNumber(42), "42");
  EXPECT_EQ(formatNumber(std::nan("")), "nan");
  EXPECT_EQ(formatNumber(-std::nan("")), "-nan");
  EXPECT_EQ(formatNumber(HUGE_VAL), "inf");
  EXPECT_EQ(formatNumber(-HUGE_VAL), "-inf");
  EXPECT_EQ(formatList({1, 0.5, -HUGE_VAL}), "1,0.5,-inf");
  EXPECT_EQ(formatList({}), "");
}

TEST(Numbers, Lists) {
  std::vector<double> v;
  std::string why;
  ASSERT_TRUE(parseNumberList(" 1, -2.5 ,nan,-nan,inf,-inf,1e-3", v, why));
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(v[1], -2.5);
  // NaN is unequal even to itself, so the class and the sign bit are tested instead.
  EXPECT_TRUE(std::isnan(v[2]) && !std::signbit(v[2]));
  EXPECT_TRUE(std::isnan(v[3]) && std::signbit(v[3]));
  EXPECT_EQ(v[5], -HUGE_VAL);
  // A blank list is valid and must also clear the seven values left in v by the previous call.
  ASSERT_TRUE(parseNumberList("  ", v, why));
  EXPECT_TRUE(v.empty());
  // Values below the normal range are doubles (records print them).
  ASSERT_TRUE(parseNumberList("4.9406564584124654e-324,1e-400", v, why)) << why;
  EXPECT_EQ(v[0], std::numeric_limits<double>::denorm_min());
  // Overflow is refused although the word inf is accepted: 1e999 fails here, while 1e-400, too
  // small for a double, passed above. One bad entry refuses the whole list, as in 0,-1e999.
  for (const char* bad : {"1,,2", "1,", "abc", "1.5x", "1 2", "1e999", "0,-1e999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseNumberList(bad, v, why));
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
}  // namespace peer
