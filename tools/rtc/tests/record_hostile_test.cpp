// rtc record against a hostile out-port (progs/hostile_comp.cpp): samples
// that claim 0x20000000 doubles in 16 bytes are refused and counted, and
// the record ends with a clean error instead of allocating for them.
#include "e2e_support.h"

namespace rtctool {
namespace {

class RecordHostile : public ComponentFixture {
 protected:
  void SetUp() override { startComponent(RTC_TEST_PROGS_DIR "/hostile_comp", "Hostile0"); }
};

TEST_F(RecordHostile, LyingLengthsAreRefused) {
  ASSERT_EQ(run({"activate", path_}).status, 0);
  ASSERT_EQ(run({"tick", path_}).status, 0);
  testsupport::Process record = start({"record", port("samples"), "-n", "1", "--timeout", "2"});
  ASSERT_TRUE(testsupport::waitFor(
      [&] { return profile().find("rtc_record") != std::string::npos; }, 5, 0.05))
      << profile();
  ASSERT_EQ(run({"tick", path_, "-n", "3"}).status, 0);
  RunResult r = finish(record);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("rtc record: 3 malformed samples from " + port("samples") + " were refused"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("timed out after 2 s with 0 of 1 samples"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace rtctool
