// The replay table: lines of any length, and every malformed line named.
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include <peer/failure.h>

#include "replay_table.h"

namespace rtctool {
namespace {

TEST(ReplayTable, LinesOfAnyLength) {
  // The first line ends in \r\n, yet its last number must still read as 5; a lone ";" is a valid
  // line with two empty lists.
  std::istringstream in("1,2,3;4,5\r\n;\n7;\n;nan,-inf\n");
  std::vector<ReplayLine> lines = readReplayTable(in, "t.txt");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].armRef, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(lines[0].cur, (std::vector<double>{4, 5}));
  EXPECT_TRUE(lines[1].armRef.empty() && lines[1].cur.empty());
  EXPECT_EQ(lines[2].armRef, (std::vector<double>{7}));
  EXPECT_TRUE(lines[2].cur.empty());
  EXPECT_EQ(lines[3].number, 4);
  // Only the second entry is compared, since nan is unequal even to itself and a whole-vector
  // comparison would fail.
  EXPECT_EQ(lines[3].cur[1], -HUGE_VAL);
}

TEST(ReplayTable, EveryMalformedLineIsNamed) {
  std::istringstream in("1;2\n1,2\n\n1;2;3\nx;1\n1;1,,2\n3;4\n");
  try {
    readReplayTable(in, "t.txt");
    FAIL() << "no failure";
  } catch (const peer::Failure& e) {
    std::string text = e.what();
    for (const char* where :
         {"t.txt:2:", "t.txt:3:", "t.txt:4:", "t.txt:5: q_arm_ref_in", "t.txt:6: q_cur_in"}) {
      EXPECT_NE(text.find(where), std::string::npos) << where << " in\n" << text;
    }
    // Well-formed lines before and after the bad ones must stay out of the message.
    EXPECT_EQ(text.find("t.txt:1:"), std::string::npos);
    EXPECT_EQ(text.find("t.txt:7:"), std::string::npos);
  }
}

}  // namespace
}  // namespace rtctool
