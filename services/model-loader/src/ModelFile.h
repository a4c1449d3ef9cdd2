// The robot-model text format that the model loader serves: a "model" line
// naming the body, then one block per link that starts with "link <name>"
// and lists the link's properties one keyword per line (README.md has the
// whole format). parseModelFile turns such a text into a Model whose links
// are in file order, each naming its parent by index; the parent of a link is
// always defined above it, so the links form one tree rooted at the first.
#ifndef MODEL_LOADER_MODEL_FILE_H
#define MODEL_LOADER_MODEL_FILE_H

#include <array>
#include <string>
#include <vector>

namespace modelloader {

struct LinkSpec {
  std::string name;
  int line = 0;           // line of the "link" keyword
  int parent = -1;        // index in Model::links; -1 for the root
  std::string jointType;  // "fixed", "free", "rotate" or "slide"
  int jointId = -1;
  std::array<double, 3> axis{{0.0, 0.0, 0.0}};
  std::array<double, 3> translation{{0.0, 0.0, 0.0}};
  std::array<double, 4> rotation{{0.0, 0.0, 1.0, 0.0}};
  double mass = 0.0;
  std::array<double, 3> com{{0.0, 0.0, 0.0}};
  std::array<double, 9> inertia{};
  bool hasLimit = false;
  double lower = 0.0;
  double upper = 0.0;
  bool hasVelocity = false;
  double lowerVelocity = 0.0;
  double upperVelocity = 0.0;
  double rotorInertia = 0.0;
  double gearRatio = 1.0;
  double rotorResistor = 0.0;
  double torqueConst = 0.0;
  double encoderPulse = 0.0;
};

struct Model {
  std::string name;
  std::vector<LinkSpec> links;
};

struct ParseResult {
  Model model;
  std::string error;  // empty on success; names the line where there is one
};

// Parses text; defaultName names the model when the text has no "model" line.
ParseResult parseModelFile(const std::string& text, const std::string& defaultName);

}  // namespace modelloader

#endif
