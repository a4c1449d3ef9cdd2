// The data logs must carry exactly the text that a standard stream with
// precision 3 writes; these tests compare formatNumber with the stream.
#include "log_line.h"
#include "log_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string streamText(double value) {
  std::ostringstream out;
  out.precision(3);
  out << value;
  return out.str();
}

std::string formattedText(double value) {
  char text[tabrimon::kNumberTextMax];
  return std::string(text, tabrimon::formatNumber(text, value));
}

TEST(LogNumber, MatchesTheStreamOnTheTableOfCases) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    double value;
    const char* text;
  };
  const Row rows[] = {
      {2.718, "2.72"},
      {30, "30"},
      {123.456, "123"},
      {40000, "4e+04"},
      {0.001, "0.001"},
      {0.00001, "1e-05"},
      {-3.142, "-3.14"},
      {0.0, "0"},
      {-0.0, "-0"},
      {3.14, "3.14"},
      {-2.495, "-2.5"},
      {1000, "1e+03"},
      {1234567, "1.23e+06"},
      {9.995, "9.99"},  // the double lies just below the tie
      {999.5, "1e+03"},
      {999.4999999, "999"},
      {99.95, "100"},
      {12.25, "12.2"},  // an exact tie rounds to even
      {100.5, "100"},
      {0.125, "0.125"},
      {1.005, "1"},
      {0.30000000000000004, "0.3"},
      {0.0001, "0.0001"},
      {0.00009995, "0.0001"},
      {0.000099949, "9.99e-05"},
      {1.5e-20, "1.5e-20"},
      {1e22, "1e+22"},
      {1e23, "1e+23"},
      {1e100, "1e+100"},
      {-1.2345e-300, "-1.23e-300"},
      {5e-324, "4.94e-324"},
      {std::numeric_limits<double>::max(), "1.8e+308"},
      {inf, "inf"},
      {-inf, "-inf"},
      {nan, "nan"},
      {-nan, "-nan"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(formattedText(row.value), row.text);
    EXPECT_EQ(formattedText(row.value), streamText(row.value));
  }
}

// Values on and next to rounding boundaries of three digits over the
// exponents of the fast path and beyond, exact ties, and random bit patterns.
TEST(LogNumber, MatchesTheStreamAcrossBoundariesAndRandomValues) {
  std::vector<double> values;
  for (int exponent = -26; exponent <= 28; ++exponent) {
    for (int digits = 99; digits <= 1000; digits += 7) {
      for (double offset : {0.0, 0.5}) {
        const double boundary = (digits + offset) * std::pow(10.0, exponent - 2);
        values.push_back(boundary);
        values.push_back(std::nextafter(boundary, 0.0));
        values.push_back(std::nextafter(boundary, 2 * boundary));
        values.push_back(-boundary);
      }
    }
  }
  // Values with few binary digits: many are exact ties of three digits.
  for (int k = 1; k <= 40000; ++k) {
    values.push_back(k / 8.0);
    values.push_back(k / 1024.0);
    values.push_back(k * 0.5e3);
  }
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 100000; ++i) {
    values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
    const std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    values.push_back(any);
  }
  int mismatches = 0;
  for (double value : values) {
    const std::string expected = streamText(value);
    const std::string actual = formattedText(value);
    if (actual != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "value " << std::hexfloat << value << ": stream '" << expected
                    << "', formatter '" << actual << "'";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(LogLine, JoinsTwentyThreeEntriesWithCommaBlankAndEndsWithNewline) {
  std::vector<double> values(30, 0.0);
  values[0] = 2.718;
  values[1] = -1e-5;
  values[22] = 40000;
  values[23] = 7;  // past the line's last entry
  char line[tabrimon::kLogLineMax];
  const std::string text(line, tabrimon::formatLogLine(line, values));
  EXPECT_EQ(text,
            "2.72, -1e-05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4e+04\n");

  const std::vector<double> longest(tabrimon::kLogEntries, -1.2345e-300);
  const std::size_t size = tabrimon::formatLogLine(line, longest);
  EXPECT_EQ(size, 23 * 10 + 22 * 2 + 1u);
}

}  // namespace
