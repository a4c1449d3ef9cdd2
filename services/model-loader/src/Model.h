// A robot model as the model loader serves it: its name and its links, the
// root first and every other link after its parent, each naming its parent
// by index and carrying the joint that attaches it there, and the shapes it
// is drawn with (the loader's BodyInfo carries none; the console draws them).
#ifndef MODEL_LOADER_MODEL_H
#define MODEL_LOADER_MODEL_H

#include <array>
#include <string>
#include <vector>

namespace modelloader {

// One visual shape of a link, placed in the link's frame.
struct VisualSpec {
  std::string shape;  // "box", "cylinder" (along z), "sphere" or "mesh"
  // box: the three edges; cylinder: radius and length; sphere: radius;
  // mesh: the scale.
  std::array<double, 3> size{{0.0, 0.0, 0.0}};
  std::string mesh;  // the mesh's file name as the model gives it
  std::array<double, 3> translation{{0.0, 0.0, 0.0}};
  std::array<double, 4> rotation{{0.0, 0.0, 1.0, 0.0}};  // axis and angle (rad)
  bool hasColor = false;
  std::array<double, 4> rgba{{0.0, 0.0, 0.0, 1.0}};
};

struct LinkSpec {
  std::string name;
  std::string jointName;  // the joint that attaches the link; "" for the root
  int parent = -1;        // index in Model::links; -1 for the root
  std::string jointType;  // "fixed", "free", "rotate" or "slide"
  int jointId = -1;
  std::array<double, 3> axis{{0.0, 0.0, 0.0}};           // unit vector, link frame
  std::array<double, 3> translation{{0.0, 0.0, 0.0}};    // in the parent's frame (m)
  std::array<double, 4> rotation{{0.0, 0.0, 1.0, 0.0}};  // axis and angle (rad)
  double mass = 0.0;
  std::array<double, 3> com{{0.0, 0.0, 0.0}};  // link frame (m)
  std::array<double, 9> inertia{};             // about the centre of mass, link axes, row by row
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
  std::vector<VisualSpec> visuals;
};

struct Model {
  std::string name;
  std::vector<LinkSpec> links;
};

}  // namespace modelloader

#endif
