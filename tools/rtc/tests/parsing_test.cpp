// What the command line reads and writes as text: component and port paths,
// numbers that must read back to the same double, and the replay table.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include <peer/failure.h>
#include <peer/numbers.h>
#include "replay_table.h"
#include <peer/rtpath.h>

namespace rtctool {
namespace {

// A path without a port gets 2809. Each name splits at its last unescaped dot, so
// "my.domain.host_cxt" has the id "my.domain" and the kind "host_cxt"; a backslash keeps the dot
// or slash after it inside the id.
TEST(Paths, PartsHostAndPort) {
  struct Row {
    const char* text;
    const char* address;
    std::vector<std::pair<std::string, std::string>> parts;
  };
  const Row rows[] = {
      {"/127.0.0.1:2809/myhost.host_cxt/Tabrimon_controller0.rtc",
       "127.0.0.1:2809",
       {{"myhost", "host_cxt"}, {"Tabrimon_controller0", "rtc"}}},
      {"/localhost", "localhost:2809", {}},
      {"/localhost:2810/", "localhost:2810", {}},
      {"/h/my.domain.host_cxt/Foo0", "h:2809", {{"my.domain", "host_cxt"}, {"Foo0", ""}}},
      {"/h/a\\.b/c\\/d.rtc", "h:2809", {{"a.b", ""}, {"c/d", "rtc"}}},
  };
  // ASSERT_EQ returns from the function it stands in, so inside this lambda a wrong part count
  // ends one row before p.name is indexed, and the remaining rows still run.
  auto check = [](const Row& r) {
    SCOPED_TRACE(r.text);
    peer::RtPath p = peer::parsePath(r.text);
    EXPECT_EQ(p.address(), r.address);
    ASSERT_EQ(p.name.size(), r.parts.size());
    for (std::size_t i = 0; i < r.parts.size(); ++i) {
      EXPECT_EQ(p.name[i].id, r.parts[i].first);
      EXPECT_EQ(p.name[i].kind, r.parts[i].second);
    }
  };
  for (const Row& r : rows) check(r);
  EXPECT_EQ(peer::parsePath("/10.0.0.1:3000/x.rtc").corbaloc(),
            "corbaloc::10.0.0.1:3000/NameService");
}

TEST(Paths, PortPaths) {
  peer::PortPath p = peer::parsePortPath("/127.0.0.1:2809/h.host_cxt/C0.rtc:q_ref_out");
  EXPECT_EQ(p.port, "q_ref_out");
  EXPECT_EQ(p.component.address(), "127.0.0.1:2809");
  ASSERT_EQ(p.component.name.size(), 2u);
  EXPECT_EQ(p.component.name[1].id, "C0");
  // A dot after the colon belongs to the port name and is not split off as a kind.
  EXPECT_EQ(peer::parsePortPath("/h/C0.rtc:C0.in").port, "C0.in");
}

TEST(Paths, MalformedPathsAreFailures) {
  // "/" and "/:2809/x.rtc" name no host, and 70000 is above 65535, the largest TCP port.
  for (const char* text :
       {"", "relative/C0.rtc", "/", "/:2809/x.rtc", "/h:notaport/x.rtc", "/h:70000/x.rtc"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(peer::parsePath(text), peer::Failure);
  }
  // The colon in "/h:2809" introduces the host's port number, so no port name is left;
  // "/h:2809:port" has one but names no component.
  for (const char* text : {"/h/C0.rtc", "/h:2809", "/h/C0.rtc:", "/h:2809:port"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(peer::parsePortPath(text), peer::Failure);
  }
}

TEST(Numbers, PrintedValuesReadBackToTheSameDouble) {
  // 1e-310 is subnormal, below min(), and 0.1 and -1.0 / 3 have no exact binary form, so too few
  // printed digits would show up here.
  const double values[] = {0.1,
                           -1.0 / 3,
                           3.1415 / 180,
                           1e-310,
                           std::numeric_limits<double>::max(),
                           -0.0,
                           std::numeric_limits<double>::min(),
                           42};
  for (double v : values) {
    std::string text = peer::formatNumber(v);
    SCOPED_TRACE(text);
    double back = std::strtod(text.c_str(), nullptr);
    // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
  }
  EXPECT_EQ(peer::formatNumber(42), "42");
  EXPECT_EQ(peer::formatNumber(std::nan("")), "nan");
  EXPECT_EQ(peer::formatNumber(-std::nan("")), "-nan");
  EXPECT_EQ(peer::formatNumber(HUGE_VAL), "inf");
  EXPECT_EQ(peer::formatNumber(-HUGE_VAL), "-inf");
  EXPECT_EQ(peer::formatList({1, 0.5, -HUGE_VAL}), "1,0.5,-inf");
  EXPECT_EQ(peer::formatList({}), "");
}

TEST(Numbers, Lists) {
  std::vector<double> v;
  std::string why;
  ASSERT_TRUE(peer::parseNumberList(" 1, -2.5 ,nan,-nan,inf,-inf,1e-3", v, why));
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(v[1], -2.5);
  // A NaN is unequal even to itself, so its class and sign bit are checked instead of its value.
  EXPECT_TRUE(std::isnan(v[2]) && !std::signbit(v[2]));
  EXPECT_TRUE(std::isnan(v[3]) && std::signbit(v[3]));
  EXPECT_EQ(v[5], -HUGE_VAL);
  // v still holds the seven values from above, so this also shows that blank text succeeds and
  // empties the list.
  ASSERT_TRUE(peer::parseNumberList("  ", v, why));
  EXPECT_TRUE(v.empty());
  // Blank text is an empty list, but an empty item between or after commas is an error, and a
  // space does not separate values.
  for (const char* bad : {"1,,2", "1,", "abc", "1.5x", "1 2"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(peer::parseNumberList(bad, v, why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(ReplayTable, LinesOfAnyLength) {
  // The "\r" before the first newline must not spoil the 5, and a lone ";" still counts as a line,
  // with both lists empty.
  std::istringstream in("1,2,3;4,5\r\n;\n7;\n;nan,-inf\n");
  std::vector<ReplayLine> lines = readReplayTable(in, "t.txt");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].armRef, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(lines[0].cur, (std::vector<double>{4, 5}));
  EXPECT_TRUE(lines[1].armRef.empty() && lines[1].cur.empty());
  EXPECT_EQ(lines[2].armRef, (std::vector<double>{7}));
  EXPECT_TRUE(lines[2].cur.empty());
  EXPECT_EQ(lines[3].number, 4);
  EXPECT_EQ(lines[3].cur[1], -HUGE_VAL);
}

TEST(ReplayTable, EveryMalformedLineIsNamed) {
  std::istringstream in("1;2\n1,2\n\n1;2;3\nx;1\n1;1,,2\n3;4\n");
  try {
    readReplayTable(in, "t.txt");
    // Without this, a call that returned normally would skip the catch block and the test would
    // pass.
    FAIL() << "no failure";
  } catch (const peer::Failure& e) {
    std::string text = e.what();
    for (const char* where :
         {"t.txt:2:", "t.txt:3:", "t.txt:4:", "t.txt:5: q_arm_ref_in", "t.txt:6: q_cur_in"}) {
      EXPECT_NE(text.find(where), std::string::npos) << where << " in\n" << text;
    }
    EXPECT_EQ(text.find("t.txt:1:"), std::string::npos);
    EXPECT_EQ(text.find("t.txt:7:"), std::string::npos);
  }
}

}  // namespace
}  // namespace rtctool
