// RTC::Logger: the process-wide sink set up from the manager's logger.*
// keys, levels, the line format, and whole lines under concurrent writers.
#include <rtm/SystemLogger.h>

#include "testsupport/process.h"
#include "testsupport/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Points the process-wide logger at files in a temporary directory and judges it by the text those
// files end up holding. config() supplies the basic logger.* keys, a test may change them, and
// RTC::Logger::configure() then opens the sink that every Logger object in the process shares. The
// RTC_* macros take no logger argument; they write through the local variable rtclog. Since the
// sink outlives a test body, TearDown() shuts it down before the directory goes.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::tempDir("logger"); }
  void TearDown() override {
    RTC::Logger::shutdown();
    testsupport::removeTree(dir_);
  }

  coil::Properties config(const std::string& level, const std::string& files) {
    coil::Properties prop;
    prop.setProperty("logger.enable", "YES");
    prop.setProperty("logger.log_level", level);
    prop.setProperty("logger.file_name", files);
    return prop;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// Counts calls of counted(), so a total of 0 shows that a macro never evaluated its arguments.
int evaluations = 0;
int counted() { return ++evaluations; }

using testsupport::lines;

TEST_F(LoggerTest, WritesOnlyUpToTheActiveLevel) {
  // %p in the file name becomes the process id, which is why the result is read from rtc<pid>.log.
  ASSERT_TRUE(RTC::Logger::configure(config("WARN", path("rtc%p.log"))));
  RTC::Logger rtclog("Probe0");
  evaluations = 0;
  RTC_ERROR(("bad value %d for %s", 7, "gain"));
  RTC_WARN_STR("stream " << 2.5);
  RTC_INFO(("hidden %d", counted()));
  RTC_PARANOID_STR("hidden " << counted());
  EXPECT_EQ(0, evaluations);

  std::vector<std::string> got =
      lines(testsupport::readFile(path("rtc" + std::to_string(getpid()) + ".log")));
  ASSERT_EQ(2u, got.size());
  // Default line layout, for example "Jan 05 12:34:56 ERROR: Probe0: bad value 7 for gain".
  EXPECT_TRUE(std::regex_match(got[0], std::regex("[A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d "
                                                  "ERROR: Probe0: bad value 7 for gain")))
      << got[0];
  EXPECT_NE(std::string::npos, got[1].find(" WARN: Probe0: stream 2.5")) << got[1];
}

TEST_F(LoggerTest, ConfigurationKeysChooseSinkFormatAndLevel) {
  // The level name is accepted in lower case, and the comma list opens two files that each receive
  // the same line.
  coil::Properties prop = config("paranoid", path("a.log") + ", " + path("b.log"));
  prop.setProperty("logger.date_format", "[%Y.%Q]");
  ASSERT_TRUE(RTC::Logger::configure(prop));
  RTC::Logger rtclog("c");
  RTC_PARANOID(("deep"));
  RTC::Logger own("own");
  ASSERT_TRUE(own.setLevel("ERROR"));
  // An unknown name is refused and leaves the level at ERROR, as the two isValid() checks confirm.
  EXPECT_FALSE(own.setLevel("LOUD"));
  EXPECT_TRUE(own.isValid(RTC::Logger::RTL_ERROR));
  EXPECT_FALSE(own.isValid(RTC::Logger::RTL_WARN));
  for (const char* name : {"a.log", "b.log"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::regex_match(testsupport::readFile(path(name)),
                                 std::regex("\\[20\\d\\d\\.\\d{3}\\] PARANOID: c: deep\n")));
  }

  RTC::Logger::shutdown();
  // rtclog was made while the sink was open, yet it must write nothing once the sink is closed.
  RTC_ERROR(("after shutdown"));
  EXPECT_EQ(std::string::npos, testsupport::readFile(path("a.log")).find("after"));
}

TEST_F(LoggerTest, StaysSilentUnlessEnabled) {
  auto check = [&](const char* name, const char* enable, const char* file, bool ok) {
    SCOPED_TRACE(name);
    coil::Properties prop = config("INFO", path(file));
    if (enable != nullptr) {
      prop.setProperty("logger.enable", enable);
    } else {
      // removeNode() detaches the node and hands it to the caller, who has to delete it.
      delete prop.findNode("logger")->removeNode("enable");
    }
    EXPECT_EQ(ok, RTC::Logger::configure(prop));
    RTC::Logger rtclog("x");
    EXPECT_EQ(ok, rtclog.isValid(RTC::Logger::RTL_ERROR));
  };
  // The row that succeeds comes last, so the refusals are judged with no sink left open by an
  // earlier row.
  check("NO", "NO", "off.log", false);
  check("key missing", nullptr, "off.log", false);
  check("unopenable file", "YES", "missing/dir.log", false);
  check("YES", "YES", "on.log", true);
  RTC::Logger::shutdown();
  EXPECT_FALSE(RTC::Logger("y").isValid(RTC::Logger::RTL_FATAL));
}

TEST_F(LoggerTest, ConcurrentWritersNeverInterleaveLines) {
  ASSERT_TRUE(RTC::Logger::configure(config("DEBUG", path("mt.log"))));
  const int threads = 8;
  const int per_thread = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t] {
      RTC::Logger rtclog(("w" + std::to_string(t)).c_str());
      for (int i = 0; i < per_thread; ++i) {
        RTC_DEBUG(("message %d of %d with some padding text", i, t));
      }
    });
  }
  for (std::thread& w : writers) {
    w.join();
  }
  std::vector<std::string> got = lines(testsupport::readFile(path("mt.log")));
  ASSERT_EQ(static_cast<std::size_t>(threads * per_thread), got.size());
  // \1 ties the digit in the logger name to the one in the message: "w3: message 17 of 3" matches,
  // a mix of two threads does not. The single \d needs fewer than eleven threads.
  const std::regex line(".* DEBUG: w(\\d): message \\d+ of \\1 with some padding text");
  for (const std::string& l : got) {
    ASSERT_TRUE(std::regex_match(l, line)) << l;
  }
}

}  // namespace
