// The start-up hold with two instances in one process, each on its own
// execution context: the 50 held cycles are counted for the process, and
// each instance holds its arms at the pose that its own first held cycle
// found.
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using harness::ControllerProbe;

// One instance with its own peer and context.
struct Instance {
  ControllerProbe* probe = harness::createProbe();
  harness::Peer* peer = harness::createPeer();
  RTC::RTObject_var reference = harness::referenceOf(probe);
  harness::Context context{reference};

  Instance() { harness::connectAll(reference, *peer); }
  ~Instance() {
    context.deactivate();
    harness::destroy(probe);
    harness::destroy(peer);
  }

  // One cycle on these samples; the q_ref_out it published.
  std::vector<double> cycle(const std::vector<double>& ref, const std::vector<double>& cur) {
    peer->sendReference(ref);
    peer->sendCurrent(cur);
    context.tick();
    std::vector<double> q_ref;
    EXPECT_TRUE(peer->received("q_ref_out", q_ref));
    return q_ref;
  }
};

bool isArm(int joint) { return (joint >= 2 && joint <= 8) || (joint >= 10 && joint <= 16); }

// Both arms at the pose, or all at the reference's targets.
void expectArmsAt(const std::vector<double>& q_ref, const std::vector<double>& pose) {
  ASSERT_EQ(q_ref.size(), 23u);
  for (int j = 0; j < 23; ++j) {
    if (isArm(j)) {
      EXPECT_EQ(q_ref[j], pose[j]) << "joint " << j;
    }
  }
}

TEST(StartupHoldOfTwoInstances, EachHoldsAtItsOwnFirstPoseWhileTheProcessCountsFifty) {
  // Current poses of the two robots, and a reference of 120.32 degrees
  // (2.1 rad) for every arm joint, which the hold must ignore.
  std::vector<double> first(23, 0.0);
  std::vector<double> second(23, 0.0);
  for (int j = 0; j < 23; ++j) {
    first[j] = 0.01 * (j + 1);
    second[j] = -0.02 * (j + 1);
  }
  std::vector<double> ref(23, 0.0);
  for (int e = 6; e <= 19; ++e) ref[e] = 120.32;
  const double reference_target = 120.32 / 180 * 3.1415;
  std::vector<double> followed(23, 0.0);
  for (int j = 0; j < 23; ++j) followed[j] = reference_target;

  Instance a;
  a.peer->sendCurrent(first);
  ASSERT_EQ(a.context.activate(), RTC::RTC_OK);
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE("first instance, cycle " + std::to_string(n));
    expectArmsAt(a.cycle(ref, first), first);
  }

  // Activated during the first one's hold, the second holds at its own pose.
  Instance b;
  b.peer->sendCurrent(second);
  ASSERT_EQ(b.context.activate(), RTC::RTC_OK);
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE("second instance, cycle " + std::to_string(n));
    expectArmsAt(b.cycle(ref, second), second);
  }
  EXPECT_EQ(b.probe->m_q_init, second);
  EXPECT_EQ(a.probe->m_q_init, first);

  // Alternating, each keeps its own pose; 20 + 2 * 15 = 50 held cycles.
  for (int n = 1; n <= 15; ++n) {
    SCOPED_TRACE("alternating, round " + std::to_string(n));
    expectArmsAt(a.cycle(ref, first), first);
    expectArmsAt(b.cycle(ref, second), second);
  }

  // The 51st cycle of the process, whichever instance runs it, follows the
  // reference; the current angles move toward it so that the first arm's
  // step limit lets it through.
  {
    SCOPED_TRACE("after the hold");
    expectArmsAt(a.cycle(ref, followed), followed);
    expectArmsAt(b.cycle(ref, followed), followed);
  }
}

}  // namespace
