// The data logs on a full disk, as a user meets it: the controller program
// runs in a folder on a small file system of the test's own, a 160 KiB tmpfs
// mounted in a mount namespace of the test process (the program, its child,
// shares it). The test ticks the controller through a private naming
// service, fills the file system, and frees it again. Making the namespace
// and the mount needs root; elsewhere the test exits with 77, which CTest
// reports as skipped.
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/naming.h"
#include "testsupport/process.h"
#include "testsupport/run.h"

namespace {

constexpr int kSkipStatus = 77;
std::string g_skip_reason;

const char* const kLogs[] = {"log_input.dat", "log_q_ref.dat", "log_output.dat", "log_q_cur.dat",
                             "log_q_ref_out.dat"};

using testsupport::lines;

// The lines of text that start with prefix.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> result;
  for (const std::string& line : lines(text)) {
    if (line.compare(0, prefix.size(), prefix) == 0) result.push_back(line);
  }
  return result;
}

// A data-log line: 23 numbers separated by ", ".
bool wholeLine(const std::string& line) {
  std::istringstream fields(line);
  std::string field;
  int count = 0;
  while (std::getline(fields, field, ',')) {
    std::istringstream number(field);
    double value;
    if (!(number >> value) || !(number >> std::ws).eof()) return false;
    ++count;
  }
  return count == 23;
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) return skip("needs root for a mount namespace");
    dir_ = testsupport::tempDir("full_disk");
    // Private mounts first, so that the tmpfs shows nowhere else.
    if (::unshare(CLONE_NEWNS) != 0) return skip(std::string("unshare: ") + std::strerror(errno));
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tabrimon_full_disk", dir_.c_str(), "tmpfs", 0, "size=160k") != 0) {
      return skip(std::string("mount: ") + std::strerror(errno));
    }
    mounted_ = true;
  }

  void TearDown() override {
    process_.stop();
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    if (!dir_.empty()) testsupport::removeTree(dir_);
  }

  void skip(const std::string& reason) {
    g_skip_reason = reason;
    GTEST_SKIP() << reason;
  }

  // Takes every free block of the file system.
  void fill() {
    const std::string path = dir_ + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
    }
    ::close(fd);
  }

  std::string dir_;
  bool mounted_ = false;
  testsupport::Process process_;
};

TEST_F(FullDisk, EachLogReportsItsLossAndItsRecoveryAndNeverHoldsACutLine) {
  testsupport::NamingService naming;
  testsupport::writeFile(dir_ + "/PDgain.dat", testsupport::readFile(CONFIG_DIR "/PDgain.dat"));
  testsupport::writeFile(dir_ + "/rtc.conf",
                         "logger.enable: NO\ncorba.endpoints: 127.0.0.1:\n"
                         "corba.nameservers: " +
                             naming.hostPort() +
                             "\nnaming.formats: %n.rtc\n"
                             "exec_cxt.periodic.type: SynchExtTriggerEC\n");
  testsupport::ProcessOptions options;
  options.cwd = dir_;
  process_ = testsupport::Process({LAUNCHER_PATH, "-f", "rtc.conf"}, options);

  RTC::RTObject_var controller = harness::awaitController(naming.hostPort(), 20);
  ASSERT_FALSE(CORBA::is_nil(controller)) << process_.err();
  harness::Peer* peer = harness::createPeer();
  harness::connectAll(controller, *peer);
  harness::Context context(controller);
  ASSERT_EQ(context.activate(), RTC::RTC_OK);

  // Cycles on samples that differ from cycle to cycle.
  int cycles = 0;
  auto run = [&](int count) {
    for (int n = 0; n < count; ++n, ++cycles) {
      std::vector<double> ref(23, 12.25);
      ref[20] = 0.5 * cycles;
      std::vector<double> cur(23, 0.0123);
      cur[3] = 0.001 * (cycles % 100);
      peer->sendReference(ref);
      peer->sendCurrent(cur);
      context.tick();
    }
  };
  auto checkLogs = [&](const char* phase) {
    SCOPED_TRACE(phase);
    std::vector<std::size_t> counts;
    for (const char* log : kLogs) {
      const std::string text = testsupport::readFile(dir_ + "/" + log);
      EXPECT_TRUE(text.empty() || text.back() == '\n') << log << " ends in a cut line";
      const std::vector<std::string> log_lines = lines(text);
      for (const std::string& line : log_lines) EXPECT_TRUE(wholeLine(line)) << log << ": " << line;
      counts.push_back(log_lines.size());
    }
    return counts;
  };

  const int kBefore = 10;
  const int kFull = 100;
  const int kAfter = 20;
  run(kBefore);
  EXPECT_EQ(checkLogs("with room"), std::vector<std::size_t>(5, kBefore));

  fill();
  run(kFull);
  const std::vector<std::size_t> full_counts = checkLogs("on the full disk");
  std::string err = process_.err();
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(kLogs[i]);
    const std::string name = std::string(kLogs[i]) + ": ";
    EXPECT_LT(full_counts[i], static_cast<std::size_t>(kBefore + kFull));  // the disk was full
    EXPECT_EQ(linesStartingWith(err, name),
              std::vector<std::string>{name +
                                       "cannot write (No space left on device); its lines are lost "
                                       "until writing works again"})
        << err;
  }

  ASSERT_EQ(::unlink((dir_ + "/filler").c_str()), 0);
  run(kAfter);
  const std::vector<std::size_t> counts = checkLogs("with room again");
  err = process_.err();
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(kLogs[i]);
    const std::string name = std::string(kLogs[i]) + ": ";
    const std::size_t lost = kBefore + kFull - full_counts[i];
    const std::vector<std::string> reports = linesStartingWith(err, name);
    ASSERT_EQ(reports.size(), 2u) << err;
    EXPECT_EQ(reports[1],
              name + "writing works again; " + std::to_string(lost) + " lines were lost");
    EXPECT_EQ(counts[i], full_counts[i] + kAfter);
  }

  context.deactivate();
  harness::destroy(peer);
  process_.signal(SIGINT);
  EXPECT_EQ(testsupport::exitCode(process_.wait(20)), 0) << process_.err();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (status == 0 && !g_skip_reason.empty()) {
    std::printf("skipped: %s\n", g_skip_reason.c_str());
    return kSkipStatus;
  }
  return status;
}
