/*
 * Feeds scenario text and gain files to their readers and checks the values, the refusals and the
 * wording of errors. Most scenarios are built in memory from one header and generated rows; the
 * shipped ones are read from their folder, and the gain files are written to a temporary folder
 * that the test removes.
 */
#include <dirent.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "plant/GainFile.h"
#include "plant/Scenario.h"
#include "testsupport/process.h"

namespace {

using plant::OperatorVector;
using plant::Scenario;

const char* const kHeader =
    "t,base_x,base_y,base_th,op3,pair,op5,arm1_1,arm1_2,arm1_3,arm1_4,arm1_5,arm1_6,arm1_7,"
    "arm2_1,arm2_2,arm2_3,arm2_4,arm2_5,arm2_6,arm2_7,single,op21,op22\n";

// A data row: time t, entry `entry` at value v, all others 0.
std::string row(double t, int entry, double v) {
  // std::to_string writes six decimals, so 0.5 becomes 0.500000; the malformed cases below rely on
  // that width.
  std::string s = std::to_string(t);
  for (int e = 0; e < 23; ++e) s += "," + std::to_string(e == entry ? v : 0.0);
  return s + "\n";
}

TEST(Scenario, InterpolatesBetweenRowsAndJumpsOnRepeatedTimes) {
  const Scenario s =
      Scenario::parse(std::string("# a comment\n") + kHeader + row(0.5, 6, 0) + row(1.5, 6, 10) +
                          row(2.0, 6, 10) + row(2.0, 6, 40) + row(3.0, 6, 0),
                      "inline");
  struct Case {
    double t;
    double expected;
  };
  // Halfway from 0 to 10 gives 5 at 1.0. Two rows share 2.0, so the value is still 10 just before
  // it and 40 at 2.0 itself, then 20 halfway to 3.0. After the last row its value holds.
  const Case cases[] = {{0.0, 0},  {0.5, 0},  {1.0, 5}, {1.5, 10}, {1.999, 10},
                        {2.0, 40}, {2.5, 20}, {3.0, 0}, {9.0, 0}};
  OperatorVector out{};
  for (const Case& c : cases) {
    SCOPED_TRACE("t=" + std::to_string(c.t));
    s.sample(c.t, out);
    EXPECT_NEAR(out[6], c.expected, 1e-9);
    EXPECT_EQ(out[7], 0.0);
  }
  EXPECT_EQ(s.duration(), 3.0);
  EXPECT_TRUE(s.forces().empty());
}

TEST(Scenario, ReadsForceLinesForThePlant) {
  const Scenario s =
      Scenario::parse(std::string("#@ force 5 1.0 1.25 3.3\n") + kHeader + row(0, 0, 0), "inline");
  // This must stop the test on failure, since the lines below index the first element.
  ASSERT_EQ(s.forces().size(), 1u);
  EXPECT_EQ(s.forces()[0].joint, 5u);
  EXPECT_EQ(s.forces()[0].from, 1.0);
  EXPECT_EQ(s.forces()[0].until, 1.25);
  EXPECT_EQ(s.forces()[0].angle, 3.3);
}

TEST(Scenario, RejectsMalformedFilesNamingTheLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"short row", std::string(kHeader) + "0,1,2\n", "f:2: expected 24 columns, got 3"},
      {"not a number", std::string(kHeader) + row(0, 0, 0) + "x" + row(1, 0, 0).substr(8),
       "f:3: column 1 is not a number"},
      {"time runs back", std::string(kHeader) + row(1, 0, 0) + row(0.5, 0, 0),
       "f:3: time 0.500000 lies before the row above"},
      {"no data", kHeader, "f:1: no data rows"},
      {"bad force joint", std::string("#@ force 23 0 1 3.3\n") + kHeader + row(0, 0, 0),
       "f:1: expected '#@ force"},
      {"force ends before it starts", std::string("#@ force 4 2 1 3.3\n") + kHeader + row(0, 0, 0),
       "f:1: expected '#@ force"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Scenario::parse(c.text, "f");
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Scenario, ShippedScenariosLoadAndKeepTheirPromises) {
  DIR* dir = opendir(SIM_SCENARIO_DIR);
  ASSERT_NE(dir, nullptr);
  int count = 0;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    // The size test must come first: for a name such as "." the subtraction would wrap around and
    // substr would throw.
    if (name.size() < 4 || name.substr(name.size() - 4) != ".csv") continue;
    SCOPED_TRACE(name);
    ++count;
    const Scenario s = Scenario::load(std::string(SIM_SCENARIO_DIR) + "/" + name);
    OperatorVector first{};
    s.sample(0.0, first);
    for (std::size_t k = 0; k < first.size(); ++k) EXPECT_EQ(first[k], 0.0) << "entry " << k;
    EXPECT_GT(s.duration(), 1.0);
  }
  closedir(dir);
  // Without a minimum, a folder with no matching files would pass with nothing checked.
  EXPECT_GE(count, 5);
}

TEST(GainFile, ReadsInterleavedPairsAndReportsAShortFile) {
  const std::string dir = testsupport::tempDir("gains");
  std::string text;
  // Pairs run p then d, separated by mixed white space: joint 0 gets 100 and 0, joint 22 gets 122
  // and 22.
  for (int j = 0; j < 23; ++j)
    text += std::to_string(100 + j) + (j % 2 ? "\n" : " ") + std::to_string(j) + "\t";
  testsupport::writeFile(dir + "/PDgain.dat", text);
  const plant::Gains g = plant::readGainFile(dir + "/PDgain.dat");
  EXPECT_EQ(g.p[0], 100.0);
  EXPECT_EQ(g.d[0], 0.0);
  EXPECT_EQ(g.p[22], 122.0);
  EXPECT_EQ(g.d[22], 22.0);

  testsupport::writeFile(dir + "/short.dat", "1 2 3 4 5");
  EXPECT_THROW(plant::readGainFile(dir + "/short.dat"), std::runtime_error);
  EXPECT_THROW(plant::readGainFile(dir + "/none.dat"), std::runtime_error);
  testsupport::removeTree(dir);
}

}  // namespace
