// The control cycle allocates nothing in the steady state. Every heap
// allocation through operator new on the thread that runs the cycles is
// counted while counting is on.
#include "harness.h"
#include "log_files.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using harness::ControllerProbe;

// Samples that move the base and both arms every cycle and, in turns, push
// the first arm beyond the step limit and an output beyond its bound.
void setSamples(ControllerProbe& probe, int cycle) {
  for (CORBA::ULong i = 0; i < 25; ++i) {
    probe.m_q_arm_ref_in.data[i] = 0.5 * i + 0.01 * (cycle % 7);
    probe.m_q_cur_in.data[i] = 0.01 * i + 0.0001 * cycle;
  }
  if (cycle % 3 == 0) probe.m_q_arm_ref_in.data[6] = 90;
  if (cycle % 5 == 0) probe.m_q_arm_ref_in.data[2] = 100;
}

long cycleAllocations(ControllerProbe& probe, int cycles) {
  long allocations = 0;
  for (int n = 0; n < cycles; ++n) {
    setSamples(probe, n);
    allocations += testsupport::allocationsDuring([&] { probe.onExecute(0); });
  }
  return allocations;
}

class CycleAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_ = harness::createProbe();
    reference_ = harness::referenceOf(probe_);
    context_.reset(new harness::Context(reference_));
    ASSERT_EQ(context_->activate(), RTC::RTC_OK);
    probe_->m_q_arm_ref_in.data.length(25);
    probe_->m_q_cur_in.data.length(25);
    cycleAllocations(*probe_, 100);  // past the start-up hold
  }
  void TearDown() override {
    context_->deactivate();
    harness::destroy(probe_);
  }

  ControllerProbe* probe_ = nullptr;
  RTC::RTObject_var reference_;
  std::unique_ptr<harness::Context> context_;
};

TEST_F(CycleAllocation, UnconnectedCyclesAllocateNothing) {
  EXPECT_EQ(cycleAllocations(*probe_, 2000), 0);
}

// With a peer connected on every port but the images, the cycle's reads
// and writes go through the middleware's connections.
TEST_F(CycleAllocation, ConnectedCyclesAllocateNothing) {
  harness::Peer* peer = harness::createPeer();
  harness::connectAll(reference_, *peer);
  cycleAllocations(*probe_, 100);
  EXPECT_EQ(cycleAllocations(*probe_, 2000), 0);
  harness::destroy(peer);
}

// A log on a device that is always full, as a log on a full disk: every
// line fails, the first with its one report, and none allocates.
TEST(LogAllocation, LinesThatCannotBeWrittenAllocateNothing) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  tabrimon::LogFile log("/dev/full");
  const char line[] = "1, 2, 3\n";
  ::testing::internal::CaptureStderr();
  const long allocations = testsupport::allocationsDuring([&] {
    for (int n = 0; n < 2000; ++n) log.writeLine(line, std::strlen(line));
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "/dev/full: cannot write (No space left on device); its lines are lost until writing "
            "works again\n");
  EXPECT_EQ(allocations, 0);
}

}  // namespace
