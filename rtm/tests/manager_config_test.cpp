// The manager's configuration: command-line options, the configuration
// file search and the precedence of defaults, file, system information and
// command line.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <rtm/ManagerConfig.h>

#include "testsupport/process.h"

namespace {

// Feeds made-up command lines to RTC::ManagerConfig and compares the properties that come out.
// configure() puts a program name in front of the words, passes them as a writable argv and
// returns the filled Properties; given orb_args, it also copies out the words set aside for the
// ORB. RTC_MANAGER_CONFIG names a fallback configuration file and belongs to the whole process, so
// the fixture clears it before and after each test. The tests go from single options through
// precedence and file search to loadFile(), which is called directly.
coil::Properties configure(std::vector<std::string> args,
                           std::vector<std::string>* orb_args = nullptr) {
  args.insert(args.begin(), "manager");
  std::vector<char*> argv;
  for (std::string& a : args) {
    // The pointers lead into the by-value copy args, so args must not grow after this loop and has
    // to outlive config.
    argv.push_back(&a[0]);
  }
  RTC::ManagerConfig config(static_cast<int>(argv.size()), argv.data());
  coil::Properties prop;
  config.configure(prop);
  if (orb_args != nullptr) {
    *orb_args = config.orbArgs();
  }
  return prop;
}

class ManagerConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("RTC_MANAGER_CONFIG");
    dir = testsupport::tempDir("mgrconf");
  }
  void TearDown() override {
    unsetenv("RTC_MANAGER_CONFIG");
    testsupport::removeTree(dir);
  }
  std::string dir;
};

TEST_F(ManagerConfigTest, CommandLineOptions) {
  struct Row {
    std::vector<std::string> args;
    const char* key;
    const char* value;
  };
  // An -o word splits at its first colon, so "corba.endpoint:host:2810" gives the value
  // "host:2810"; blanks around key and value go, and a repeated key keeps its last value. A port
  // that is not a number sets nothing. The last three rows end in an -o to show that parsing
  // carries on after -l with its value, an ORB option with its value, or a stray word.
  const Row rows[] = {
      {{"-o", "corba.endpoint:host:2810"}, "corba.endpoint", "host:2810"},
      {{"-ocorba.nameservers:127.0.0.1:2809"}, "corba.nameservers", "127.0.0.1:2809"},
      {{"-o", " naming.formats : %n.rtc "}, "naming.formats", "%n.rtc"},
      {{"-o", "a.b:1", "-o", "a.b:2"}, "a.b", "2"},
      {{"-p", "2810"}, "corba.endpoints", ":2810"},
      {{"-p", "28x0"}, "corba.endpoints", ""},
      {{"-d"}, "manager.is_master", "YES"},
      {{"-a"}, "manager.corba_servant", "NO"},
      {{"-l", "x", "-o", "a.b:3"}, "a.b", "3"},
      {{"-ORBInitRef", "NameService=corbaloc::h:1/NameService", "-o", "a.b:4"}, "a.b", "4"},
      {{"word", "-o", "a.b:5"}, "a.b", "5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    coil::Properties prop = configure(row.args);
    EXPECT_EQ(prop.getProperty(row.key), row.value);
  }
  // getProperty() would give "" for an absent key as well as an empty one, so findNode() is used
  // to show that no node was made.
  EXPECT_EQ(configure({"-o", "novalue"}).findNode("novalue"), nullptr);
}

TEST_F(ManagerConfigTest, OrbWordsGoToTheOrb) {
  std::vector<std::string> orb_args;
  configure({"-ORBInitRef", "NameService=corbaloc::h:1/NameService", "-ORBtraceLevel", "10", "-f",
             dir + "/none.conf"},
            &orb_args);
  // Each ORB option keeps its value and its place in the order, while -f and its path are left
  // out.
  EXPECT_EQ(orb_args,
            (std::vector<std::string>{"-ORBInitRef", "NameService=corbaloc::h:1/NameService",
                                      "-ORBtraceLevel", "10"}));
}

TEST_F(ManagerConfigTest, PrecedenceOfDefaultsFileSystemAndCommandLine) {
  testsupport::writeFile(dir + "/rtc.conf",
                         "naming.formats: %n.file\n"
                         "corba.args: -ORBtraceLevel 1\n"
                         "manager.os.hostname: from-file\n");
  // corba.args stands in both sources: 1 in the file, 2 on the command line, and 2 must win.
  coil::Properties prop =
      configure({"-f", dir + "/rtc.conf", "-o", "corba.args: -ORBtraceLevel 2"});
  utsname u;
  uname(&u);
  EXPECT_EQ(prop.getProperty("naming.formats"), "%n.file");
  EXPECT_EQ(prop.getProperty("corba.args"), "-ORBtraceLevel 2");
  // System information is applied over the file, so "from-file" gives way to the node name from
  // uname().
  EXPECT_EQ(prop.getProperty("manager.os.hostname"), u.nodename);
  EXPECT_EQ(prop.getProperty("exec_cxt.periodic.rate"), "1000");

  // Defaults are default values: present for lookups, absent from store().
  coil::Properties* rate = prop.findNode("exec_cxt.periodic.rate");
  ASSERT_NE(rate, nullptr);
  // The value proper is empty, so the "1000" that getProperty() returned above came from
  // default_value.
  EXPECT_EQ(rate->value, "");
  EXPECT_EQ(rate->default_value, "1000");
  std::ostringstream stored;
  prop.store(stored, "x");
  EXPECT_EQ(stored.str().find("exec_cxt"), std::string::npos) << stored.str();
}

TEST_F(ManagerConfigTest, ConfigurationFileSearch) {
  testsupport::writeFile(dir + "/env.conf", "naming.formats: %n.env\n");
  testsupport::writeFile(dir + "/f.conf", "naming.formats: %n.f\n");
  setenv("RTC_MANAGER_CONFIG", (dir + "/env.conf").c_str(), 1);
  struct Row {
    std::vector<std::string> args;
    const char* formats;
  };
  // A file given with -f beats the environment variable, but one that does not exist falls back to
  // it instead of leaving the configuration empty.
  const Row rows[] = {
      {{"-f", dir + "/f.conf"}, "%n.f"},
      {{"-f", dir + "/missing.conf"}, "%n.env"},
      {{}, "%n.env"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    EXPECT_EQ(configure(row.args).getProperty("naming.formats"), row.formats);
  }
}

// Only a regular file of at most kMaxFileBytes is read: anything else is
// left unread (a FIFO would block, a device never end) with one line.
TEST_F(ManagerConfigTest, LoadFileReadsOnlyBoundedRegularFiles) {
  testsupport::writeFile(dir + "/good.conf", "a.b: 1\n");
  // Seven bytes of valid text plus kMaxFileBytes of filler make the file seven bytes too long. The
  // valid first line would set a.b if even the beginning were used.
  testsupport::writeFile(dir + "/large.conf",
                         "a.b: 1\n" + std::string(RTC::ManagerConfig::kMaxFileBytes, '#'));
  ASSERT_EQ(0, ::mkfifo((dir + "/fifo.conf").c_str(), 0600));
  // The link leads to a device, so the file type must be judged on the target, not on the link
  // itself.
  ASSERT_EQ(0, ::symlink("/dev/zero", (dir + "/zero.conf").c_str()));
  struct Row {
    const char* file;
    const char* line;  // "" when read
  };
  const Row rows[] = {
      {"good.conf", ""},
      {"missing.conf", ": not found, not read\n"},
      {"fifo.conf", ": not a regular file, not read\n"},
      {"zero.conf", ": not a regular file, not read\n"},
      {"large.conf", ": larger than 1048576 bytes, not read\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    coil::Properties prop;
    const std::string path = dir + "/" + row.file;
    testing::internal::CaptureStderr();
    const bool read = RTC::ManagerConfig::loadFile(path, prop, "the file");
    const std::string err = testing::internal::GetCapturedStderr();
    // An empty line in the row means success. Otherwise loadFile() returns false, leaves prop
    // untouched and prints one message that contains its third argument, such as "manager: the
    // file <path>: not found, not read".
    EXPECT_EQ(read, std::string(row.line).empty());
    EXPECT_EQ(prop.getProperty("a.b"), read ? "1" : "");
    EXPECT_EQ(err, read ? "" : "manager: the file " + path + row.line);
  }
}

}  // namespace
