/*
 * Reads the line-based text of a robot model into a Model and stops at the first problem, which it
 * reports with a line number. parseModelFile() strips comments, splits each line into words and
 * passes them to the Parser, which dispatches on the first word. A "link" line opens a block, and
 * the property lines after it apply to that link, the last one in the model. A block is checked as
 * a whole when the next one begins or the text ends, so finishLink() must also be called after the
 * last line.
 */
#include "ModelFile.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace modelloader {
namespace {

// Accepts a word only if strtod uses all of it and the result is finite: "1.5x", "nan" and the
// overflowing "1e999" are refused. The value is overwritten even on failure.
bool toNumber(const std::string& word, double& value) {
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0' && std::isfinite(value);
}

// Expects at least N values and does not check; numericLine() has compared the count with the
// table before it applies a property.
template <size_t N>
void copyTo(std::array<double, N>& out, const std::vector<double>& values) {
  for (size_t i = 0; i < N; ++i) out[i] = values[i];
}

// A property that takes a fixed count of numbers.
struct NumericProperty {
  size_t count;
  void (*apply)(LinkSpec&, const std::vector<double>&);
};

// Maps a keyword to its count of numbers and to the function that stores them. A new numeric
// property needs just an entry here. The count must match what the function reads, because it is
// what guards the access to the values.
const std::map<std::string, NumericProperty>& numericProperties() {
  static const std::map<std::string, NumericProperty> table = {
      {"axis", {3, [](LinkSpec& l, const std::vector<double>& v) { copyTo(l.axis, v); }}},
      {"translation",
       {3, [](LinkSpec& l, const std::vector<double>& v) { copyTo(l.translation, v); }}},
      {"rotation", {4, [](LinkSpec& l, const std::vector<double>& v) { copyTo(l.rotation, v); }}},
      {"mass", {1, [](LinkSpec& l, const std::vector<double>& v) { l.mass = v[0]; }}},
      {"com", {3, [](LinkSpec& l, const std::vector<double>& v) { copyTo(l.com, v); }}},
      {"inertia", {9, [](LinkSpec& l, const std::vector<double>& v) { copyTo(l.inertia, v); }}},
      {"limit",
       {2,
        [](LinkSpec& l, const std::vector<double>& v) {
          // The flag keeps "no limit given" apart from a limit of 0 to 0.
          l.hasLimit = true;
          l.lower = v[0];
          l.upper = v[1];
        }}},
      {"velocity",
       {2,
        [](LinkSpec& l, const std::vector<double>& v) {
          l.hasVelocity = true;
          l.lowerVelocity = v[0];
          l.upperVelocity = v[1];
        }}},
      {"rotor", {1, [](LinkSpec& l, const std::vector<double>& v) { l.rotorInertia = v[0]; }}},
      {"gear", {1, [](LinkSpec& l, const std::vector<double>& v) { l.gearRatio = v[0]; }}},
      {"resistor", {1, [](LinkSpec& l, const std::vector<double>& v) { l.rotorResistor = v[0]; }}},
      {"torque", {1, [](LinkSpec& l, const std::vector<double>& v) { l.torqueConst = v[0]; }}},
      {"encoder", {1, [](LinkSpec& l, const std::vector<double>& v) { l.encoderPulse = v[0]; }}},
  };
  return table;
}

struct Problem {
  int line;
  std::string what;
};

// Keeps the state that spans lines: names and joint ids already used, and the keywords seen in the
// open block. The handlers return an empty string on success or the text of the problem, and at()
// adds the line number.
class Parser {
 public:
  explicit Parser(Model& model) : model_(model) {}

  // Handles one line split into words.
  std::optional<Problem> line(int number, const std::vector<std::string>& words) {
    // Set before any handler runs, because at() and linkLine() read it. The words must not be
    // empty, as the first is taken as the keyword.
    line_ = number;
    const std::string& key = words[0];
    if (key == "model") return at(modelLine(words));
    if (key == "link") {
      // The previous block has to be checked before linkLine() appends a new link, since current()
      // then refers to the new one.
      if (auto problem = finishLink()) return problem;
      return at(linkLine(words));
    }
    // Protects what follows: current() takes the last link and needs at least one.
    if (model_.links.empty()) return at("'" + key + "' before the first link");
    if (!seen_.insert(key).second) {
      return at("'" + key + "' given twice for link '" + current().name + "'");
    }
    if (key == "parent") return at(parentLine(words));
    if (key == "joint") return at(jointLine(words));
    if (key == "id") return at(idLine(words));
    const auto property = numericProperties().find(key);
    if (property == numericProperties().end()) return at("unknown keyword '" + key + "'");
    return at(numericLine(property->second, words));
  }

  // Checks the link whose block has just ended; a problem names its line.
  std::optional<Problem> finishLink() {
    if (model_.links.empty()) return std::nullopt;
    const LinkSpec& l = current();
    if (l.jointType.empty()) return Problem{l.line, "link '" + l.name + "' has no joint type"};
    if ((l.jointType == "rotate" || l.jointType == "slide") && l.axis[0] == 0.0 &&
        l.axis[1] == 0.0 && l.axis[2] == 0.0) {
      return Problem{l.line, l.jointType + " joint '" + l.name + "' needs a non-zero axis"};
    }
    // The first link is checked while it is alone and so may lack a parent. Any later link without
    // one would be a second root: with "base" first, an "arm" without a parent is refused.
    if (l.parent < 0 && model_.links.size() > 1) {
      return Problem{l.line, "link '" + l.name + "' has no parent, but '" +
                                 model_.links.front().name + "' is the root already"};
    }
    return std::nullopt;
  }

 private:
  LinkSpec& current() { return model_.links.back(); }

  // Translates a handler's result: an empty text means success and becomes no problem.
  std::optional<Problem> at(const std::string& what) const {
    if (what.empty()) return std::nullopt;
    return Problem{line_, what};
  }

  std::string modelLine(const std::vector<std::string>& words) {
    if (words.size() != 2) return "'model' needs one name";
    if (haveModelLine_) return "'model' given twice";
    if (!model_.links.empty()) return "'model' after the first link";
    haveModelLine_ = true;
    model_.name = words[1];
    return "";
  }

  std::string linkLine(const std::vector<std::string>& words) {
    if (words.size() != 2) return "'link' needs one name";
    const auto known = lines_.find(words[1]);
    if (known != lines_.end()) {
      return "link '" + words[1] + "' is defined twice (first on line " +
             std::to_string(known->second.line) + ")";
    }
    // The index is taken before the link is appended, so it equals the position the link is about
    // to get.
    lines_[words[1]] = {line_, static_cast<int>(model_.links.size())};
    LinkSpec link;
    link.name = words[1];
    link.line = line_;
    model_.links.push_back(link);
    // Keywords may appear once per link, so the record starts afresh with each block.
    seen_.clear();
    return "";
  }

  std::string parentLine(const std::vector<std::string>& words) {
    if (words.size() != 2) return "'parent' needs one link name";
    const auto known = lines_.find(words[1]);
    // The current link is already in the table, so its own index has to be excluded. Parents are
    // therefore always earlier links, which rules out cycles and keeps each parent ahead of its
    // children.
    if (known == lines_.end() || known->second.index == static_cast<int>(model_.links.size()) - 1) {
      return "parent '" + words[1] + "' of link '" + current().name + "' is not defined above";
    }
    current().parent = known->second.index;
    return "";
  }

  std::string jointLine(const std::vector<std::string>& words) {
    if (words.size() != 2) return "'joint' needs one type";
    const std::string& type = words[1];
    if (type != "fixed" && type != "free" && type != "rotate" && type != "slide") {
      return "unknown joint type '" + type + "' (fixed, free, rotate or slide)";
    }
    current().jointType = type;
    return "";
  }

  std::string idLine(const std::vector<std::string>& words) {
    char* end = nullptr;
    const long id = words.size() == 2 ? std::strtol(words[1].c_str(), &end, 10) : -1;
    // The word count is tested first because end is still null when no conversion took place. The
    // check for leftover characters refuses "4x". The upper bound is the largest value of a 16-bit
    // signed integer, the type that linkInfoOf() casts the id to.
    if (words.size() != 2 || *end != '\0' || end == words[1].c_str() || id < 0 || id > 32767) {
      return "'id' needs one whole number from 0 to 32767";
    }
    // Joint ids are unique across the model, not just within a link; the message names the link
    // that holds the id.
    const auto owner = ids_.find(static_cast<int>(id));
    if (owner != ids_.end()) {
      return "joint id " + words[1] + " of link '" + current().name + "' is taken by link '" +
             owner->second + "'";
    }
    ids_[static_cast<int>(id)] = current().name;
    current().jointId = static_cast<int>(id);
    return "";
  }

  std::string numericLine(const NumericProperty& property, const std::vector<std::string>& words) {
    const std::string& key = words[0];
    // The keyword itself is one of the words, hence the extra one: "axis 0 0 1" has four words for
    // three numbers.
    if (words.size() != property.count + 1) {
      return "'" + key + "' needs " + std::to_string(property.count) +
             (property.count == 1 ? " number" : " numbers");
    }
    std::vector<double> values(property.count);
    for (size_t i = 0; i < property.count; ++i) {
      if (!toNumber(words[i + 1], values[i])) {
        return "'" + key + "': '" + words[i + 1] + "' is not a number";
      }
    }
    // Equal bounds are allowed. Both keywords take two numbers, so reading the second value is
    // within range here.
    if ((key == "limit" || key == "velocity") && values[0] > values[1]) {
      return "'" + key + "': lower bound " + words[1] + " is above upper bound " + words[2];
    }
    if (key == "mass" && values[0] < 0.0) return "'mass' must not be negative";
    // Reached after the checks have passed, so a refused line leaves the link's numbers unchanged.
    property.apply(current(), values);
    return "";
  }

  struct Known {
    int line;
    int index;
  };

  // A reference to the caller's model, which must outlive the parser and is filled while the lines
  // are read.
  Model& model_;
  int line_ = 0;
  bool haveModelLine_ = false;
  std::map<std::string, Known> lines_;  // link name -> where it was defined
  std::map<int, std::string> ids_;      // joint id -> link name
  std::set<std::string> seen_;          // keywords of the current link
};

}  // namespace

// On failure error is set and the model holds what was read up to then, so callers must look at
// error first. The default name stays unless a "model" line replaces it.
ParseResult parseModelFile(const std::string& text, const std::string& defaultName) {
  ParseResult result;
  result.model.name = defaultName;
  Parser parser(result.model);
  std::istringstream lines(text);
  std::string lineText;
  // Blank and comment lines are counted too, so the numbers match those an editor shows.
  for (int number = 1; std::getline(lines, lineText); ++number) {
    // A "#" starts a comment wherever it stands, even inside a word, so names cannot contain it.
    const size_t hash = lineText.find('#');
    if (hash != std::string::npos) lineText.erase(hash);
    std::istringstream wordStream(lineText);
    std::vector<std::string> words;
    for (std::string word; wordStream >> word;) words.push_back(word);
    if (words.empty()) continue;
    if (auto problem = parser.line(number, words)) {
      result.error = "line " + std::to_string(problem->line) + ": " + problem->what;
      return result;
    }
  }
  // No "link" line follows the last block, so its check is made here.
  if (auto problem = parser.finishLink()) {
    result.error = "line " + std::to_string(problem->line) + ": " + problem->what;
  } else if (result.model.links.empty()) {
    // finishLink() finds nothing wrong when there are no links, so an empty text is caught
    // separately.
    result.error = "the model has no links";
  }
  return result;
}

}  // namespace modelloader
