// coil: properties (tables, merge, files), string helpers, time values,
// UUIDs, shared libraries and the thread primitives.
#include <coil/Condition.h>
#include <coil/DynamicLib.h>
#include <coil/Guard.h>
#include <coil/Mutex.h>
#include <coil/Properties.h>
#include <coil/Task.h>
#include <coil/Time.h>
#include <coil/UUID.h>
#include <coil/stringutil.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Expected names with their values; the load test looks each one up by name, so their order does
// not matter.
typedef std::vector<std::pair<std::string, std::string>> Entries;

// Gives the text store() writes. The fixed header comes out as a first line "#hdr", which the
// expectations must include.
std::string stored(coil::Properties& prop) {
  std::ostringstream out;
  prop.store(out, "hdr");
  return out.str();
}

TEST(Properties, TableIsReadAsTrimmedDefaultsUpToTheEmptyKey) {
  const char* table[] = {"a", "1", " b ", " 2 ", "conf.default.g", "1.5", "", "c", "3", ""};
  coil::Properties prop(table);
  EXPECT_EQ("1", prop.getProperty("a"));
  EXPECT_EQ("2", prop.getProperty("b"));
  EXPECT_EQ("1.5", prop.getProperty("conf.default.g"));
  EXPECT_EQ(nullptr, prop.findNode("c"));
  ASSERT_NE(nullptr, prop.findNode("b"));
  EXPECT_EQ("", prop.findNode("b")->value);
  // A table fills only default_value. getProperty() falls back to it, but store() writes just the
  // nodes that have a value of their own, so nothing follows the header below.
  EXPECT_EQ("2", prop.findNode("b")->default_value);
  EXPECT_EQ("#hdr\n", stored(prop));
  // Names are full dotted paths; the intermediate nodes conf and conf.default are not listed.
  EXPECT_EQ((std::vector<std::string>{"a", "b", "conf.default.g"}), prop.propertyNames());
}

TEST(Properties, TableCountStopsReading) {
  const char* table[] = {"a", "1", "b", "2", "c", "3", ""};
  // The count is in strings, not pairs: 4 covers "a", "1", "b" and "2".
  coil::Properties prop(table, 4);
  EXPECT_EQ("2", prop.getProperty("b"));
  EXPECT_EQ(nullptr, prop.findNode("c"));
}

TEST(Properties, LookupPrefersValueThenDefaultThenFallback) {
  coil::Properties prop;
  prop.setDefault("x", "d");
  prop.setDefault("y", "d");
  // setProperty() returns the value it replaces. The default "d" does not count as one, so only
  // the second call has something to return.
  EXPECT_EQ("", prop.setProperty("y", "v"));
  EXPECT_EQ("v", prop.setProperty("y", "w"));
  EXPECT_EQ("d", prop.getProperty("x"));
  EXPECT_EQ("w", prop.getProperty("y"));
  EXPECT_EQ("f", prop.getProperty("missing", "f"));
  // A default stored in the node wins over the fallback given by the caller.
  EXPECT_EQ("d", prop.getProperty("x", "f"));
  EXPECT_EQ("", prop.getProperty("missing"));
}

TEST(Properties, IndexOperatorCreatesNodesFromTheirDefault) {
  coil::Properties prop;
  prop.setDefault("a.b", "d");
  // The const operator only looks up, so asking for a missing name through the view must not
  // create the node.
  const coil::Properties& view = prop;
  EXPECT_EQ("", view["n.m"]);
  EXPECT_EQ(nullptr, prop.findNode("n"));

  // Reading through the non-const operator copies the default into the node's value, as the next
  // check shows.
  EXPECT_EQ("d", prop["a.b"]);
  EXPECT_EQ("d", prop.findNode("a.b")->value);
  prop["n.m"] = "v";
  EXPECT_EQ("v", prop.getProperty("n.m"));
  EXPECT_NE(nullptr, prop.hasKey("n"));
  // hasKey() compares the names of direct children and does not follow dots, unlike findNode().
  EXPECT_EQ(nullptr, prop.hasKey("n.m"));
}

TEST(Properties, MergeTakesEffectiveValuesOfTheRightSide) {
  coil::Properties left;
  left.setDefault("x", "1");
  left.setProperty("keep", "k");
  coil::Properties right;
  right.setProperty("x", "2");
  right.setDefault("y.z", "3");
  // What counts on the right is the value a lookup would give: the default "3" of y.z arrives as a
  // value on the left, "2" overrides the left default "1", and a key known only to the left stays.
  left << right;
  EXPECT_EQ("2", left.getProperty("x"));
  EXPECT_EQ("3", left.findNode("y.z")->value);
  EXPECT_EQ("k", left.getProperty("keep"));
}

TEST(Properties, CopiesAreDeep) {
  coil::Properties original;
  original.setProperty("a.b", "1");
  coil::Properties copy(original);
  copy.setProperty("a.b", "2");
  coil::Properties assigned;
  assigned = original;
  // removeNode() detaches the subtree and leaves it to the caller to delete. Doing this before the
  // lookups below would expose a copy that still shared nodes with the original.
  delete original.removeNode("a");
  EXPECT_EQ("2", copy.getProperty("a.b"));
  EXPECT_EQ("1", assigned.getProperty("a.b"));
  EXPECT_EQ(0, original.size());
}

TEST(Properties, LoadReadsPropertyFileSyntax) {
  struct Row {
    const char* name;
    std::string text;
    Entries expected;
  };
  // Backslashes are doubled for C++. In "continuation" one backslash ends the line, so the next
  // line is joined without its leading blanks. In "escaped backslash ends line" there are two,
  // which stand for one literal backslash, and the line ends there.
  const std::vector<Row> rows = {
      {"comments", "# a: 1\n! b: 2\n  # c: 3\nd: 4\n", {{"d", "4"}}},
      {"colon", "a.b: 1", {{"a.b", "1"}}},
      {"equals", "a = 1", {{"a", "1"}}},
      {"space", "a   1 2", {{"a", "1 2"}}},
      {"first colon or equals", "a=b:c\nd:e=f", {{"a", "b:c"}, {"d", "e=f"}}},
      {"value with colon", "corba.endpoint: host:2810", {{"corba.endpoint", "host:2810"}}},
      {"blanks trimmed", "  \t key : value \t \n", {{"key", "value"}}},
      {"continuation", "a: one \\\n    two\nb: 3", {{"a", "one two"}, {"b", "3"}}},
      {"continuation at end", "a: x\\", {{"a", "x"}}},
      {"escaped backslash ends line", "a: x\\\\\nb: 2", {{"a", "x\\"}, {"b", "2"}}},
      {"escapes", "k\\:ey: a\\tb\\=c", {{"k:ey", "a\tb=c"}}},
      {"empty value", "a:\nb", {{"a", ""}, {"b", ""}}},
      {"crlf", "a: 1\r\nb: 2\r\n", {{"a", "1"}, {"b", "2"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    coil::Properties prop;
    std::istringstream in(row.text);
    prop.load(in);
    std::vector<std::string> names = prop.propertyNames();
    // The count catches names that load() made up, for instance from a comment line; the loop
    // catches missing or wrong ones.
    ASSERT_EQ(row.expected.size(), names.size());
    for (const auto& entry : row.expected) {
      // The node itself is checked because getProperty() answers an empty string for a missing
      // name as well, which would hide a lost "b" in the "empty value" row.
      ASSERT_NE(nullptr, prop.findNode(entry.first)) << entry.first;
      EXPECT_EQ(entry.second, prop.findNode(entry.first)->value) << entry.first;
    }
  }
}

TEST(Properties, StoreAndListWriteNodesWithValues) {
  coil::Properties prop;
  prop.setProperty("a.b", "1");
  prop.setDefault("c", "2");
  prop.setProperty("a", "0");
  prop.setProperty("d", "x y");
  std::ostringstream listed;
  prop.list(listed);
  // A parent comes before its children, even though "a" got its value after "a.b" existed. "c" has
  // only a default and is left out.
  EXPECT_EQ("a: 0\na.b: 1\nd: x y\n", listed.str());
  EXPECT_EQ("#hdr\na: 0\na.b: 1\nd: x y\n", stored(prop));

  coil::Properties back;
  // The header does not disturb reading back, because load() skips it as a comment.
  std::istringstream in(stored(prop));
  back.load(in);
  EXPECT_EQ("1", back.getProperty("a.b"));
  EXPECT_EQ("x y", back.getProperty("d"));
  EXPECT_EQ(nullptr, back.findNode("c"));
}

TEST(StringTo, ConvertsLikeAStream) {
  auto check_double = [](const char* text, bool ok, double expected) {
    SCOPED_TRACE(text ? text : "null");
    double value = 0;
    EXPECT_EQ(ok, coil::stringTo(value, text));
    // The value is compared only after a success; what a failed conversion leaves behind is not
    // tested. Exact comparison works since 1.5, 2 and -0.25 have exact binary forms.
    if (ok) {
      EXPECT_EQ(expected, value);
    }
  };
  check_double("1.5abc", true, 1.5);
  check_double(" 2", true, 2.0);
  check_double("-0.25", true, -0.25);
  check_double("", false, 0);
  check_double("abc", false, 0);
  check_double(nullptr, false, 0);

  auto check_int = [](const char* text, bool ok, int expected) {
    SCOPED_TRACE(text);
    int value = 0;
    EXPECT_EQ(ok, coil::stringTo(value, text));
    if (ok) {
      EXPECT_EQ(expected, value);
    }
  };
  check_int("42", true, 42);
  check_int("-7", true, -7);
  // Reading an int stops at the dot, so the result is 3 without any rounding.
  check_int("3.9", true, 3);
  check_int("x1", false, 0);

  std::string text;
  // A string target takes the whole text, blanks included, where stream extraction would stop
  // after "a".
  EXPECT_TRUE(coil::stringTo(text, "  a b  "));
  EXPECT_EQ("  a b  ", text);
  EXPECT_FALSE(coil::stringTo(text, nullptr));
  bool flag = false;
  EXPECT_TRUE(coil::stringTo(flag, "1"));
  EXPECT_TRUE(flag);
  // Only the numeric form is accepted for a bool; words are the business of toBool().
  EXPECT_FALSE(coil::stringTo(flag, "true"));
}

TEST(StringUtil, SplitTrimsPieces) {
  auto check = [](const char* input, const char* delim, bool ignore_empty,
                  const coil::vstring& expected) {
    SCOPED_TRACE(std::string("\"") + input + "\" by \"" + delim + "\"");
    EXPECT_EQ(expected, coil::split(input, delim, ignore_empty));
  };
  check("a, b ,c", ",", false, {"a", "b", "c"});
  // Empty input gives no piece at all, although a trailing delimiter, as in the next row, does
  // give an empty last piece.
  check("", ",", false, {});
  check("a,,b,", ",", false, {"a", "", "b", ""});
  check("a,,b,", ",", true, {"a", "b"});
  // The delimiter is matched as a whole; splitting at each colon would give an empty piece in the
  // middle.
  check("x::y", "::", false, {"x", "y"});
  check("single", ",", false, {"single"});
}

TEST(StringUtil, BooleansCaseAndJoining) {
  auto check = [](const char* text, bool default_value, bool expected) {
    SCOPED_TRACE(text);
    EXPECT_EQ(expected, coil::toBool(text, "YES", "NO", default_value));
  };
  check("YES", false, true);
  check("yes", false, true);
  check("No", true, false);
  // Text that matches neither word yields the default, hence one row for each default.
  check("maybe", true, true);
  check("maybe", false, false);
  check("yes please", false, true);

  std::string mixed = "  MiXed\t";
  // normalize() changes its argument as well as returning the result, so mixed is checked after
  // the call.
  EXPECT_EQ("mixed", coil::normalize(mixed));
  EXPECT_EQ("mixed", mixed);
  EXPECT_EQ("a, b, c", coil::flatten({"a", "b", "c"}));
  EXPECT_EQ("", coil::flatten({}));
  EXPECT_EQ((coil::vstring{"a", "b"}), coil::unique_sv({"a", "b", "a"}));
  EXPECT_TRUE(coil::includes("x, Periodic ,y", "periodic"));
  // Whole list elements are compared, after trimming and ignoring case; a mere prefix is no match.
  EXPECT_FALSE(coil::includes("x,periodicity", "periodic"));
}

TEST(StringUtil, EscapesAndPaths) {
  // The input holds three escapes: a tab, a backslash, and a colon that simply loses its
  // backslash.
  EXPECT_EQ("a\tb\\c:", coil::unescape("a\\tb\\\\c\\:"));
  const std::string raw = "tab\there\\back\nline";
  EXPECT_EQ(raw, coil::unescape(coil::escape(raw)));
  std::string s = "a.b.a";
  // The replacement contains the search text, so the search must go on behind each insertion. The
  // result is the number of replacements, here 2.
  EXPECT_EQ(2u, coil::replaceString(s, "a", "xa"));
  EXPECT_EQ("xa.b.xa", s);
  EXPECT_TRUE(coil::isAbsolutePath("/usr/lib"));
  EXPECT_FALSE(coil::isAbsolutePath("./Foo.so"));
  EXPECT_TRUE(coil::isURL("http://h/x"));
  EXPECT_FALSE(coil::isURL("/x/y"));
  EXPECT_EQ("2.5", coil::otos(2.5));
}

TEST(TimeValue, StaysNormalised) {
  // Both parts carry the same sign and usec stays below one million in size. So -1.5 is -1 and
  // -500000, and 1 s plus 2500000 us carries two seconds over to give 3 and 500000. For 1.2 - 2.0,
  // -1 s and +200000 us become 0 and -800000.
  auto check = [](const char* name, const coil::TimeValue& t, long sec, long usec) {
    SCOPED_TRACE(name);
    EXPECT_EQ(sec, t.sec());
    EXPECT_EQ(usec, t.usec());
  };
  check("from double", coil::TimeValue(1.5), 1, 500000);
  check("negative double", coil::TimeValue(-1.5), -1, -500000);
  check("carry", coil::TimeValue(1, 2500000), 3, 500000);
  check("difference", coil::TimeValue(1.2) - coil::TimeValue(2.0), 0, -800000);
  check("sum", coil::TimeValue(0, 999999) + coil::TimeValue(0, 1), 1, 0);
  check("rounded", coil::TimeValue(0.0000004), 0, 0);
  EXPECT_DOUBLE_EQ(-0.8, static_cast<double>(coil::TimeValue(1.2) - coil::TimeValue(2.0)));
  EXPECT_LT(coil::TimeValue(1.0), coil::gettimeofday());
}

TEST(UUID, IsRandomVersionFourText) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string id = coil::createUUID();
    ASSERT_EQ(36u, id.size()) << id;
    for (std::size_t pos : {8u, 13u, 18u, 23u}) {
      EXPECT_EQ('-', id[pos]) << id;
    }
    // Position 14 holds the version digit. Position 19 holds the variant, whose two top bits are
    // binary 10, which leaves the digits 8, 9, a and b.
    EXPECT_EQ('4', id[14]) << id;
    EXPECT_NE(std::string::npos, std::string("89ab").find(id[19])) << id;
    seen.insert(id);
  }
  EXPECT_EQ(100u, seen.size());
}

TEST(DynamicLib, OpensLibrariesAndReportsFailures) {
  coil::DynamicLib missing;
  EXPECT_EQ(-1, missing.open("libdoes-not-exist.so"));
  EXPECT_NE(std::string(), missing.error());
  // Asking a library that never opened for a symbol gives null.
  EXPECT_EQ(nullptr, missing.symbol("cos"));

  coil::DynamicLib libm;
  ASSERT_EQ(0, libm.open("libm.so.6")) << libm.error();
  EXPECT_NE(nullptr, libm.symbol("cos"));
  EXPECT_EQ(nullptr, libm.symbol("no_such_symbol_here"));
  EXPECT_NE(std::string(), libm.error());
  // The copy must keep the library usable after the original has been closed.
  coil::DynamicLib copy(libm);
  EXPECT_EQ(0, libm.close());
  EXPECT_NE(nullptr, copy.symbol("cos"));
}

// A task that hands a value to the waiting thread through a condition.
class Handoff : public coil::Task {
 public:
  Handoff() : ready(false), cond(mutex) {}
  int svc() override {
    coil::Guard<coil::Mutex> guard(mutex);
    ready = true;
    cond.signal();
    return 0;
  }
  bool ready;
  // Declared before cond, because members are constructed in this order and cond is built from the
  // mutex.
  coil::Mutex mutex;
  coil::Condition<coil::Mutex> cond;
};

TEST(Threads, TaskSignalsConditionAndTimedWaitExpires) {
  Handoff task;
  {
    // Held from before the start, so svc() cannot set ready and signal until wait() gives the
    // mutex up.
    coil::Guard<coil::Mutex> guard(task.mutex);
    task.activate();
    // The loop tests the flag because a wait can return without a signal; the limit turns a lost
    // signal into a failure instead of a hang.
    while (!task.ready) {
      ASSERT_TRUE(task.cond.wait(10));
    }
    // Nobody signals any more, so this wait has to expire.
    EXPECT_FALSE(task.cond.wait(0, 1000000));
  }
  EXPECT_EQ(0, task.wait());
  // The thread has already been joined, so a second wait fails.
  EXPECT_EQ(-1, task.wait());
  EXPECT_TRUE(task.mutex.trylock());
  // The mutex is not recursive: even the thread that holds it is refused.
  EXPECT_FALSE(task.mutex.trylock());
  task.mutex.unlock();
}

}  // namespace
