// A replay through the real controller agrees with the controller's own data
// logs: each row of q_ref_out.csv and q_cur_out.csv, written to three
// significant digits as the logs write their numbers, is the text of the
// matching line of "log_q_ref_out.dat" and "log_output.dat", and each of the
// five logs holds one line per completed cycle, none more. The table
// covers the start-up hold, a step-limit jump, outputs that fall back to the
// current angles, a cycle that ends at the in-range test, and failing lines;
// its magnitudes are chosen to land on the edges of the three-digit format.
#include <cmath>
#include <set>
#include <sstream>

#include "e2e_support.h"
#include <peer/numbers.h>

#include "testsupport/run.h"

namespace rtctool {
namespace {

constexpr int kLines = 60;
// The 50 held cycles are lines 1 to 50; every line up to 53 completes.
const std::set<int> kFallbackLines = {6, 17, 33, 51, 56, 60};  // joint 0 out of range
constexpr int kStepLimitLine = 52;                             // first arm jumps by 0.44 rad
constexpr int kPublishesThenFailsLine = 54;                    // 22-entry reference
constexpr int kAngleOutOfRangeLine = 57;                       // the cycle ends at once
constexpr int kShortReferenceLine = 58;                        // fails before publishing

const double kEdgeValues[] = {1.2345e-7, -0.0,   0.0009995, 99.95,   999.5,       12345.678,
                              -4e4,      1e-5,   2.675,     0.1235,  1e300,       5e-324,
                              123.456,   -2.718, 0.001,     9.995,   -0.00012345, 1e22,
                              1e23,      0.5,    -1.005,    2.5e-10, 99949.9};
constexpr int kEdgeCount = sizeof kEdgeValues / sizeof kEdgeValues[0];

double edge(int n) { return kEdgeValues[n % kEdgeCount]; }
double degrees(double radians) { return radians / 3.1415 * 180; }

// Joints 2 to 19 within the in-range bound (exactly at it on some lines),
// the joints that no range test looks at on the edges of the format.
std::vector<double> current(int n) {
  std::vector<double> c(23);
  for (int j = 2; j <= 19; ++j) c[j] = 2.8 * std::sin(0.37 * n + 1.1 * j);
  if (n % 7 == 0) c[5] = 3.14;
  if (n % 7 == 3) c[12] = -3.14;
  for (int j : {0, 1, 20, 21, 22}) c[j] = edge(n + 4 * j);
  if (n == kAngleOutOfRangeLine) c[3] = -3.15;
  return c;
}

// A reference a few degrees from the current angles, with a moving base.
std::vector<double> reference(int n, const std::vector<double>& c) {
  std::vector<double> r(23);
  r[0] = 0.01 * n;
  r[1] = -0.02 * n;
  r[2] = 0.1 * (n % 4);
  r[4] = kFallbackLines.count(n) ? 1000 : 40 * std::sin(n);
  for (int e = 6; e <= 12; ++e) r[e] = degrees(c[e - 4]) + 5 * std::cos(n + e);
  if (n == kStepLimitLine) r[6] += 25;
  for (int e = 13; e <= 19; ++e) r[e] = degrees(c[e - 3]) + 10 * std::sin(n * e);
  r[20] = 170 * std::sin(0.3 * n);
  r[22] = edge(n);
  if (n == kPublishesThenFailsLine) r.resize(22);
  if (n == kShortReferenceLine) r.resize(10);
  return r;
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (std::string::size_type at; (at = text.find(separator, start)) != std::string::npos;
       start = at + separator.size()) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

using testsupport::lines;

std::string threeDigits(double value) {
  std::ostringstream s;
  s.precision(3);
  s << value;
  return s.str();
}

class ReplayLogs : public ComponentFixture {
 protected:
  void SetUp() override { startComponent(CONTROLLER_PATH, "Tabrimon_controller0", {PDGAIN_PATH}); }
};

TEST_F(ReplayLogs, RowsAgreeWithTheLogsToThreeDigits) {
  std::string table;
  for (int n = 1; n <= kLines; ++n) {
    std::vector<double> c = current(n);
    table += peer::formatList(reference(n, c)) + ";" + peer::formatList(c) + "\n";
  }
  testsupport::writeFile(dir_ + "/table.txt", table);

  RunResult r = run({"replay", path_, dir_ + "/table.txt", "-o", dir_ + "/out"}, 60);
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("rtc replay: 2 of 60 lines failed: 54, 58"), std::string::npos) << r.err;

  auto compare = [&](const std::string& csv, const std::string& log) {
    SCOPED_TRACE(csv + " against " + log);
    std::vector<std::string> rows = lines(testsupport::readFile(dir_ + "/out/" + csv));
    std::vector<std::string> logLines = lines(testsupport::readFile(dir_ + "/" + log));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kLines));
    EXPECT_TRUE(rows[kAngleOutOfRangeLine - 1].empty()) << rows[kAngleOutOfRangeLine - 1];
    EXPECT_TRUE(rows[kShortReferenceLine - 1].empty()) << rows[kShortReferenceLine - 1];
    // One log line per completed cycle, and nothing else.
    const std::size_t completed = kLines - 3;
    ASSERT_EQ(logLines.size(), completed);
    std::size_t next = 0;
    for (int n = 1; n <= kLines; ++n) {
      if (n == kPublishesThenFailsLine || n == kAngleOutOfRangeLine || n == kShortReferenceLine) {
        continue;
      }
      SCOPED_TRACE("line " + std::to_string(n) + ", log line " + std::to_string(next + 1));
      std::vector<double> values;
      std::string why;
      ASSERT_TRUE(peer::parseNumberList(rows[n - 1], values, why)) << why;
      std::vector<std::string> logged = split(logLines[next++], ", ");
      ASSERT_EQ(values.size(), 23u) << rows[n - 1];
      ASSERT_EQ(logged.size(), 23u) << logLines[next - 1];
      for (std::size_t k = 0; k < values.size(); ++k) {
        EXPECT_EQ(threeDigits(values[k]), logged[k]) << "entry " << k << " = " << rows[n - 1];
      }
    }
  };
  compare("q_ref_out.csv", "log_q_ref_out.dat");
  compare("q_cur_out.csv", "log_output.dat");
  for (const char* log : {"log_input.dat", "log_q_ref.dat", "log_q_cur.dat"}) {
    EXPECT_EQ(lines(testsupport::readFile(dir_ + "/" + log)).size(), std::size_t{kLines - 3})
        << log << ": one line per completed cycle";
  }
}

}  // namespace
}  // namespace rtctool
