// NVUtil: the text of name/value lists and their conversion to and from
// properties.
#include <rtm/NVUtil.h>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

namespace {

// omniORB copies Any values only once an ORB exists.
class NVUtilTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so orb_ has to be static: no fixture object
  // exists yet.
  static void SetUpTestSuite() {
    int argc = 0;
    orb_ = CORBA::ORB_init(argc, nullptr);
  }
  static void TearDownTestSuite() {
    // destroy() shuts the ORB down, and release() then gives up the reference, which a plain _ptr
    // does not do by itself.
    orb_->destroy();
    CORBA::release(orb_);
  }
  static CORBA::ORB_ptr orb_;
};
CORBA::ORB_ptr NVUtilTest::orb_ = CORBA::ORB::_nil();

// Three entries for three cases: a string, a number that has no text form here, and an empty
// string, which must not be confused with the number.
SDOPackage::NVList mixedList() {
  SDOPackage::NVList nv;
  nv.length(3);
  nv[0] = NVUtil::newNV("dataport.data_type", "TimedDoubleSeq");
  nv[1] = NVUtil::newNV("count", static_cast<CORBA::Long>(5));
  nv[2] = NVUtil::newNV("empty", std::string());
  return nv;
}

// Returns what dump() writes to std::cout by swapping its buffer for the duration of the call. The
// old buffer must be back before captured is destroyed, or std::cout would be left with a dangling
// pointer.
std::string dumpedToCout(const SDOPackage::NVList& nv) {
  std::ostringstream captured;
  std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
  NVUtil::dump(nv);
  std::cout.rdbuf(previous);
  return captured.str();
}

TEST_F(NVUtilTest, DumpWritesNameValueLinesInOrder) {
  // A value that is not a string keeps its line with a placeholder, and an empty string leaves
  // just the blank after the colon.
  const std::string expected =
      "dataport.data_type: TimedDoubleSeq\ncount: not a string value\nempty: \n";
  SDOPackage::NVList nv = mixedList();
  EXPECT_EQ(expected, dumpedToCout(nv));
  std::ostringstream out;
  // Comparing addresses shows that the very stream passed in is returned, so calls can be chained.
  EXPECT_EQ(&out, &NVUtil::dump(out, nv));
  EXPECT_EQ(expected, out.str());
  EXPECT_EQ(expected, NVUtil::toString(nv));

  SDOPackage::NVList none;
  EXPECT_EQ("", dumpedToCout(none));
  EXPECT_EQ("", NVUtil::toString(none));
}

TEST_F(NVUtilTest, LooksUpEntriesByName) {
  SDOPackage::NVList nv = mixedList();
  EXPECT_EQ(1, NVUtil::find_index(nv, "count"));
  EXPECT_EQ(-1, NVUtil::find_index(nv, "missing"));
  CORBA::Long count = 0;
  EXPECT_TRUE(NVUtil::find(nv, "count") >>= count);
  EXPECT_EQ(5, count);
  EXPECT_TRUE(NVUtil::isString(nv, "dataport.data_type"));
  EXPECT_FALSE(NVUtil::isString(nv, "count"));
  EXPECT_FALSE(NVUtil::isString(nv, "missing"));
  EXPECT_TRUE(NVUtil::isStringValue(nv, "dataport.data_type", "TimedDoubleSeq"));
  // The whole value is compared, so the prefix "TimedDouble" does not match "TimedDoubleSeq".
  EXPECT_FALSE(NVUtil::isStringValue(nv, "dataport.data_type", "TimedDouble"));
  EXPECT_EQ("TimedDoubleSeq", NVUtil::toString(nv, "dataport.data_type"));
  // Looking up a single non-string entry gives "", unlike the placeholder in the full listing.
  EXPECT_EQ("", NVUtil::toString(nv, "count"));
}

TEST_F(NVUtilTest, PropertiesRoundTripThroughStringEntries) {
  coil::Properties prop;
  prop.setProperty("dataport.interface_type", "corba_cdr");
  // Set as a default only, yet it must reach the list as an ordinary entry.
  prop.setDefault("dataport.dataflow_type", "push");
  prop.setProperty("port.port_type", "DataInPort");
  SDOPackage::NVList nv;
  nv.length(1);
  // copyFromProperties() replaces the list instead of adding to it, so this entry must be gone
  // afterwards.
  nv[0] = NVUtil::newNV("stale", "x");
  NVUtil::copyFromProperties(nv, prop);
  EXPECT_EQ(
      "dataport.interface_type: corba_cdr\ndataport.dataflow_type: push\n"
      "port.port_type: DataInPort\n",
      NVUtil::toString(nv));

  NVUtil::append(nv, mixedList());
  coil::Properties back = NVUtil::toProperties(nv);
  EXPECT_EQ("corba_cdr", back.getProperty("dataport.interface_type"));
  EXPECT_EQ("push", back.getProperty("dataport.dataflow_type"));
  EXPECT_EQ("TimedDoubleSeq", back.getProperty("dataport.data_type"));
  // Only string entries become properties; the number is left out without even an empty node.
  EXPECT_EQ(nullptr, back.findNode("count"));
  EXPECT_EQ(nullptr, back.findNode("stale"));
}

TEST_F(NVUtilTest, AppendStringValueKeepsACommaListOfDistinctItems) {
  // Starts from a list with no entry or one entry "k". The length must be 1 either way: a missing
  // entry is created, an existing one is changed in place.
  auto check = [](const char* name, const char* existing, const char* added, bool ok,
                  const char* expected) {
    SCOPED_TRACE(name);
    SDOPackage::NVList nv;
    if (existing != nullptr) {
      nv.length(1);
      nv[0] = NVUtil::newNV("k", existing);
    }
    EXPECT_EQ(ok, NVUtil::appendStringValue(nv, "k", added));
    EXPECT_EQ(1u, nv.length());
    EXPECT_EQ(expected, NVUtil::toString(nv, "k"));
  };
  check("missing entry", nullptr, "flush", true, "flush");
  check("empty entry", "", "flush", true, "flush");
  check("new item", "flush,new", "periodic", true, "flush,new,periodic");
  check("present item", "flush,new", "new", true, "flush,new");
  // Items are compared whole, so "flush" is added although "flushing" contains it.
  check("prefix is not an item", "flushing", "flush", true, "flushing,flush");

  SDOPackage::NVList nv;
  nv.length(1);
  nv[0] = NVUtil::newNV("k", static_cast<CORBA::Long>(1));
  // An entry that holds a number cannot take a comma list, so the call is refused with false.
  EXPECT_FALSE(NVUtil::appendStringValue(nv, "k", "x"));
}

}  // namespace
