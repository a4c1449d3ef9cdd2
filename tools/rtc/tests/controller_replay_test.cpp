// Replay through the real controller (Tabrimon_controllerComp on
// SynchExtTriggerEC) with a table of short, odd and malformed lines. Each
// line's q_cur_in carries its own value at joint 9, which the controller
// publishes on q_hand_cur_out, so every non-empty row shows whose samples
// its cycle ran on.
#include <cmath>

#include "e2e_support.h"
#include <peer/numbers.h>

#include "testsupport/run.h"

namespace rtctool {
namespace {

std::vector<double> current(int line, std::size_t length = 23) {
  std::vector<double> cur(length);
  for (std::size_t i = 0; i < length; ++i) cur[i] = 0.01 * static_cast<double>(i);
  if (length > 9) cur[9] = 0.001 * line;
  return cur;
}

using testsupport::lines;

class ControllerReplay : public ComponentFixture {
 protected:
  void SetUp() override { startComponent(CONTROLLER_PATH, "Tabrimon_controller0", {PDGAIN_PATH}); }
};

TEST_F(ControllerReplay, ShortAndFailingLinesAreNamedAndNoLineIsLost) {
  const std::vector<double> arm(23, 0.0);
  std::vector<double> armInf = arm;
  armInf[4] = -HUGE_VAL;  // joints 0 and 1 out of range: outputs fall back to q_cur_in
  std::vector<double> outOfRange = current(2);
  outOfRange[2] = 3.15;  // the cycle ends at once, publishing nothing
  std::vector<double> nanAtZero = current(9);
  nanAtZero[0] = std::nan("");
  struct Line {
    std::vector<double> arm, cur;
  };
  const Line table[] = {
      {arm, current(1)},
      {arm, outOfRange},
      {std::vector<double>(10, 0.0), current(3)},  // short reference: fails before publishing
      {arm, current(4)},
      {arm, current(5, 19)},  // short current angles: fails before publishing
      {arm, current(6, 21)},  // read by the activation after the failure, which fails on it
      {armInf, current(7)},
      {std::vector<double>(22, 0.0), current(8)},  // publishes, then fails
      {arm, nanAtZero},
      {{}, current(10)},  // the last line fails; only the closing tick shows it
  };
  std::string text;
  for (const Line& l : table)
    text += peer::formatList(l.arm) + ";" + peer::formatList(l.cur) + "\n";
  testsupport::writeFile(dir_ + "/table.txt", text);

  RunResult r = run({"replay", path_, dir_ + "/table.txt", "-o", dir_ + "/out"});
  EXPECT_EQ(r.status, 1) << r.err;
  for (const char* failure :
       {"line 3: the cycle failed", "line 5: the cycle failed",
        "line 6: the activation that read its samples failed", "line 8: the cycle failed",
        "line 10: the cycle failed", "5 of 10 lines failed: 3, 5, 6, 8, 10"}) {
    EXPECT_NE(r.err.find(std::string("rtc replay: ") + failure), std::string::npos)
        << failure << " in\n"
        << r.err;
  }

  std::vector<std::string> hand = lines(testsupport::readFile(dir_ + "/out/q_hand_cur_out.csv"));
  const char* const expectedHand[] = {"0.001",
                                      "",
                                      "",
                                      "0.0040000000000000001",
                                      "",
                                      "",
                                      "0.0070000000000000001",
                                      "0.0080000000000000002",
                                      "0.0090000000000000011",
                                      ""};
  ASSERT_EQ(hand.size(), 10u);
  for (std::size_t i = 0; i < hand.size(); ++i) {
    EXPECT_EQ(hand[i], expectedHand[i]) << "line " << i + 1;
  }
  std::vector<std::string> qRef = lines(testsupport::readFile(dir_ + "/out/q_ref_out.csv"));
  ASSERT_EQ(qRef.size(), 10u);
  EXPECT_EQ(qRef[6], peer::formatList(table[6].cur));
  EXPECT_TRUE(qRef[1].empty() && qRef[2].empty() && qRef[9].empty());
  std::vector<std::string> qCur = lines(testsupport::readFile(dir_ + "/out/q_cur_out.csv"));
  ASSERT_EQ(qCur.size(), 10u);
  EXPECT_EQ(qCur[8].substr(0, 12), "0,0,0,0,nan,") << qCur[8];
  EXPECT_EQ(lines(testsupport::readFile(dir_ + "/out/dq_ref_out.csv"))[0],
            peer::formatList(std::vector<double>(23, 0.0)));
  EXPECT_EQ(run({"state", path_}).out, "Error\n");
  EXPECT_EQ(profile().find("Connector"), std::string::npos);
}

TEST_F(ControllerReplay, MalformedLinesAreNamedWithoutRunningAnything) {
  testsupport::writeFile(dir_ + "/table.txt", "0;0\n0,1\n;\n0;1;2\n");
  RunResult r = run({"replay", path_, dir_ + "/table.txt", "-o", dir_ + "/out"}, 10);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("table.txt:2: expected two comma lists"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("table.txt:4: expected two comma lists"), std::string::npos) << r.err;
  EXPECT_EQ(run({"state", path_}).out, "Inactive\n");
}

}  // namespace
}  // namespace rtctool
