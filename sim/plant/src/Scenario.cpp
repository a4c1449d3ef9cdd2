/*
 * Reads a scenario from CSV text and interpolates it over time. load() hands the whole file to
 * parse(), which collects force lines, skips comments and the header, and stores times and rows
 * side by side. Each error names the source and line and throws, so no partly read scenario gets
 * out. sample() relies on what parse() ensures: at least one row, and times that do not decrease.
 */
#include "plant/Scenario.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace plant {

namespace {

constexpr std::size_t kColumns = kOperatorEntries + 1;

[[noreturn]] void fail(const std::string& name, int line, const std::string& what) {
  throw std::runtime_error(name + ":" + std::to_string(line) + ": " + what);
}

std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) fields.push_back(field);
  // getline yields no field after a final comma; with this, "1,2," counts as three fields and not
  // two.
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

bool toNumber(const std::string& text, double& value) {
  std::istringstream in(text);
  in >> value;
  if (in.fail() || !std::isfinite(value)) return false;
  in >> std::ws;
  // Only blanks may follow the number: "1.5 " passes, "1.5x" does not.
  return in.eof();
}

Force parseForce(const std::string& rest, const std::string& name, int line) {
  std::istringstream in(rest);
  std::string verb;
  long joint = -1;
  Force f{};
  in >> verb >> joint >> f.from >> f.until >> f.angle;
  // The joint is read as a signed number so that a negative one is caught before the conversion to
  // size_t.
  if (verb != "force" || in.fail() || joint < 0 || joint >= 23 || !(f.until > f.from)) {
    fail(name, line,
         "expected '#@ force <joint 0-22> <from_s> <until_s> <angle_rad>', got '#@" + rest + "'");
  }
  f.joint = static_cast<std::size_t>(joint);
  return f;
}

}  // namespace

Scenario Scenario::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot open the scenario");
  std::stringstream text;
  text << in.rdbuf();
  return parse(text.str(), path);
}

Scenario Scenario::parse(const std::string& text, const std::string& name) {
  Scenario s;
  std::istringstream in(text);
  std::string line;
  bool header = false;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Must come before the test for '#', which would skip force lines as comments.
    if (line.rfind("#@", 0) == 0) {
      s.forces_.push_back(parseForce(line.substr(2), name, number));
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = splitCsv(line);
    if (fields.size() != kColumns) {
      fail(name, number,
           "expected " + std::to_string(kColumns) + " columns, got " +
               std::to_string(fields.size()));
    }
    if (!header) {
      header = true;
      continue;
    }
    double t = 0.0;
    OperatorVector row{};
    for (std::size_t c = 0; c < kColumns; ++c) {
      double& value = c == 0 ? t : row[c - 1];
      if (!toNumber(fields[c], value)) {
        fail(name, number,
             "column " + std::to_string(c + 1) + " is not a number: '" + fields[c] + "'");
      }
    }
    // Equal times are allowed and make a jump in the reference.
    if (!s.times_.empty() && t < s.times_.back()) {
      fail(name, number, "time " + fields[0] + " lies before the row above");
    }
    s.times_.push_back(t);
    s.rows_.push_back(row);
  }
  if (s.times_.empty()) fail(name, number, "no data rows after the header");
  return s;
}

void Scenario::sample(double t, OperatorVector& out) const {
  const auto after = std::upper_bound(times_.begin(), times_.end(), t);
  // Before the first row its values hold, and from the last row's time on the last row's do.
  if (after == times_.begin()) {
    out = rows_.front();
    return;
  }
  const std::size_t i = static_cast<std::size_t>(after - times_.begin()) - 1;
  if (after == times_.end()) {
    out = rows_[i];
    return;
  }
  // Here times_[i] <= t < times_[i + 1], so the divisor is not zero even with equal times. For
  // times 0, 1, 1, 2 and t = 1.5, i is 2 and u is 0.5.
  const double u = (t - times_[i]) / (times_[i + 1] - times_[i]);
  for (std::size_t k = 0; k < kOperatorEntries; ++k) {
    out[k] = rows_[i][k] + u * (rows_[i + 1][k] - rows_[i][k]);
  }
}

}  // namespace plant
