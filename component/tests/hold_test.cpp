// The start-up hold, in a process of its own: the first 50 cycles of the
// process that reach it hold both arms at the pose that the first of them
// found, over all activations and instances.
#include "harness.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using harness::ControllerProbe;
using harness::joints;

double toRadians(double degrees) { return degrees / 180 * 3.1415; }
double toDegrees(double radians) { return radians / 3.1415 * 180; }

std::string streamLine(const std::vector<double>& values) {
  std::ostringstream line;
  line.precision(3);
  for (int i = 0; i < 23; ++i) line << (i == 0 ? "" : ", ") << values[i];
  return line.str();
}

bool isArm(int joint) { return (joint >= 2 && joint <= 8) || (joint >= 10 && joint <= 16); }

TEST(StartupHold, HoldsBothArmsForTheFirstFiftyCyclesOfTheProcessOnly) {
  ControllerProbe* probe = harness::createProbe();
  harness::Peer* peer = harness::createPeer();
  RTC::RTObject_var reference = harness::referenceOf(probe);
  harness::connectAll(reference, *peer);
  harness::Context context(reference);
  ASSERT_EQ(context.activate(), RTC::RTC_OK);

  // Cycles that never reach the hold do not count: one skipped by the
  // in-range test, one whose current angles are too short to be captured.
  std::vector<double> out_of_range = joints({});
  out_of_range[5] = 3.15;
  peer->sendReference(joints({}));
  peer->sendCurrent(out_of_range);
  context.tick();
  peer->sendCurrent(std::vector<double>(21, 0.5));
  ::testing::internal::CaptureStderr();
  context.tick(2);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("an error occured\n"), std::string::npos);
  ASSERT_EQ(context.state(), RTC::ERROR_STATE);
  context.reset();

  // The first pose; the arms' reference lies 5 degrees beyond it.
  std::vector<double> first(23);
  for (int j = 0; j < 23; ++j) first[j] = 0.01 * (j + 1);
  std::vector<double> ref = joints({});
  for (int j = 2; j <= 8; ++j) ref[j + 4] = toDegrees(first[j]) + 5;
  for (int j = 10; j <= 16; ++j) ref[j + 3] = toDegrees(first[j]) + 5;
  peer->sendCurrent(first);
  ASSERT_EQ(context.activate(), RTC::RTC_OK);

  std::vector<double> q_ref;
  for (int n = 1; n <= 51; ++n) {
    SCOPED_TRACE("cycle " + std::to_string(n));
    std::vector<double> cur = first;
    for (double& angle : cur) angle += 0.001 * (n - 1);
    ref[4] = 20 + n;
    ref[20] = 15 + n;
    peer->sendReference(ref);
    peer->sendCurrent(cur);
    context.tick();
    ASSERT_TRUE(peer->received("q_ref_out", q_ref));
    EXPECT_EQ(probe->m_q_init, first);
    for (int j = 0; j < 23; ++j) {
      if (!isArm(j)) continue;
      const double entry = j <= 8 ? ref[j + 4] : ref[j + 3];
      EXPECT_EQ(q_ref[j], n <= 50 ? first[j] : toRadians(entry)) << "joint " << j;
    }
    EXPECT_EQ(q_ref[0], -toRadians(20 + n) / 3);
    EXPECT_EQ(q_ref[1], toRadians(20 + n) * 4 / 3);
    EXPECT_EQ(q_ref[22], toRadians(15 + n));
    if (n == 1) {
      const std::vector<std::string> expected = {streamLine(probe->m_q_ref)};
      EXPECT_EQ(harness::logLines("log_q_ref.dat"), expected);
    }
  }

  // Neither a new activation nor a new instance holds again.
  context.deactivate();
  peer->sendCurrent(first);
  context.activate();
  context.tick();
  ASSERT_TRUE(peer->received("q_ref_out", q_ref));
  EXPECT_EQ(q_ref[2], toRadians(ref[6]));

  ControllerProbe* second = harness::createProbe();
  RTC::RTObject_var second_ref = harness::referenceOf(second);
  harness::Context second_context(second_ref);
  for (CORBA::ULong j = 0; j < 23; ++j) {
    second->m_q_arm_ref_in.data[j] = ref[j];
    second->m_q_cur_in.data[j] = first[j];
  }
  second_context.activate();
  second_context.tick();
  EXPECT_EQ(second->m_q_ref[2], toRadians(ref[6]));
  EXPECT_EQ(second->m_q_ref[10], toRadians(ref[13]));
  EXPECT_EQ(second->m_q_init, std::vector<double>(23, 0.0));
}

}  // namespace
