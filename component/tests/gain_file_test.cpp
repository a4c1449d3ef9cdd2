// The gain file: which gains a file supplies, and what is reported.
#include "gain_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "testsupport/process.h"

namespace {

using tabrimon::kGainJoints;

// The 46 numbers of a complete file in the given layout: joint i has the P
// gain i + 0.5 and the D gain -(i + 0.25).
std::string gainText(const char* separator_in_pair, const char* separator_between_pairs) {
  std::ostringstream text;
  for (int i = 0; i < kGainJoints; ++i) {
    text << i + 0.5 << separator_in_pair << -(i + 0.25) << separator_between_pairs;
  }
  return text.str();
}

class GainFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::tempDir("gainfile");
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(start_dir_.c_str()), 0);
    testsupport::removeTree(dir_);
  }

  // Reads the file into pgain and dgain, which hold 123 before, and
  // returns what was said on standard error; the stream is closed after.
  static std::string readGains(double* pgain, double* dgain) {
    std::fill(pgain, pgain + kGainJoints, 123.0);
    std::fill(dgain, dgain + kGainJoints, 123.0);
    std::ifstream stream;
    ::testing::internal::CaptureStderr();
    tabrimon::readGainFile(stream, pgain, dgain);
    EXPECT_FALSE(stream.is_open());
    return ::testing::internal::GetCapturedStderr();
  }

  std::string start_dir_ = currentDir();
  std::string dir_;

 private:
  static std::string currentDir() {
    char path[4096];
    return ::getcwd(path, sizeof path) ? path : "";
  }
};

TEST_F(GainFile, SuppliesTheGainsInOrderUpToTheFirstMissingNumber) {
  const std::string complete = gainText(" ", "\n");
  struct Row {
    const char* name;
    std::string content;  // empty with no_file: no file at all
    bool no_file;
    int supplied;  // numbers taken from the file, in the order P0 D0 P1 D1 ...
    const char* message;
  };
  const Row rows[] = {
      {"one pair per line", complete, false, 46, ""},
      {"all on one line", gainText(" ", " "), false, 46, ""},
      {"one per line, tabs", gainText("\n\t", "\n"), false, 46, ""},
      {"text after the 46th number", complete + "99 junk", false, 46, ""},
      {"missing file", "", true, 0, "PDgain.dat not found\n"},
      {"empty file", "", false, 0, "PDgain.dat: read 0 of 46 gains; the other gains are 0\n"},
      {"ten numbers", complete.substr(0, complete.find("5.5")), false, 10,
       "PDgain.dat: read 10 of 46 gains; the other gains are 0\n"},
      {"malformed eighth number", "0.5 -0.25 1.5 -1.25 2.5 -2.25 3.5 x -3.25 4.5", false, 7,
       "PDgain.dat: read 7 of 46 gains; the other gains are 0\n"},
      {"number out of range", "0.5 -0.25 1e999 -1.25", false, 2,
       "PDgain.dat: read 2 of 46 gains; the other gains are 0\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::unlink("PDgain.dat");
    if (!row.no_file) testsupport::writeFile("PDgain.dat", row.content);

    double pgain[kGainJoints];
    double dgain[kGainJoints];
    EXPECT_EQ(readGains(pgain, dgain), row.message);

    for (int i = 0; i < kGainJoints; ++i) {
      EXPECT_EQ(pgain[i], 2 * i < row.supplied ? i + 0.5 : 0.0) << "P gain of joint " << i;
      EXPECT_EQ(dgain[i], 2 * i + 1 < row.supplied ? -(i + 0.25) : 0.0) << "D gain of joint " << i;
    }
  }
}

// A gain file that is no regular file, or a larger one than any gain file,
// is not read at all: a folder, a FIFO (whose open would wait for a writer)
// and a link to a device that never ends each give one line and no gains.
TEST_F(GainFile, ReadsNothingButARegularFileOfBoundedSize) {
  struct Row {
    const char* name;
    const char* message;
  };
  const Row rows[] = {
      {"folder", "PDgain.dat is not a regular file; the gains are 0\n"},
      {"fifo", "PDgain.dat is not a regular file; the gains are 0\n"},
      {"link to /dev/zero", "PDgain.dat is not a regular file; the gains are 0\n"},
      {"large file", "PDgain.dat is larger than 65536 bytes; the gains are 0\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::removeTree(dir_ + "/PDgain.dat");
    const std::string name = row.name;
    if (name == "folder") {
      ASSERT_EQ(::mkdir("PDgain.dat", 0755), 0);
    } else if (name == "fifo") {
      ASSERT_EQ(::mkfifo("PDgain.dat", 0600), 0);
    } else if (name == "link to /dev/zero") {
      ASSERT_EQ(::symlink("/dev/zero", "PDgain.dat"), 0);
    } else {
      testsupport::writeFile("PDgain.dat", gainText(" ", "\n") + std::string(65536, ' '));
    }
    double pgain[kGainJoints];
    double dgain[kGainJoints];
    EXPECT_EQ(readGains(pgain, dgain), row.message);
    EXPECT_EQ(pgain[0], 0.0);
    EXPECT_EQ(dgain[22], 0.0);
  }
}

}  // namespace
