/*
 * Builds a Model from URDF text in two passes over the same string. tinyxml2 comes first:
 * readStructure checks names, numbers and the joint tree, and can name the line of a problem. Then
 * urdfdom parses the text, and readUrdf walks the tree from the root, matching both views by link
 * name: the XML gives lines and joint ids, the urdfdom objects give the values. The XMLElement
 * pointers held in UrdfXml and JointXml belong to the document in readUrdf and are valid only
 * while it lives. Errors are returned as strings, empty for success.
 */
#include "UrdfReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include <console_bridge/console.h>
#include <tinyxml2.h>
#include <urdf_parser/urdf_parser.h>

namespace modelloader {
namespace {

using tinyxml2::XMLElement;

using Matrix = std::array<double, 9>;  // row by row

std::string at(const XMLElement* element, const std::string& what) {
  return "line " + std::to_string(element->GetLineNum()) + ": " + what;
}

std::string lineOf(const XMLElement* element) { return std::to_string(element->GetLineNum()); }

// Exactly count finite numbers separated by blanks. strtod's range error
// is no guide: it comes for a number beyond the largest double (given as
// infinity, refused here) and for one below the smallest normal double (a
// denormal, or zero), which is finite and kept as urdfdom keeps it.
bool parseNumbers(const char* text, size_t count) {
  // For a count of 3, "1 0 0" passes; "1 0" fails because the third strtod reads nothing, "1,0,0"
  // fails at the comma, and "1 0 0 2" fails at the end because the 2 is left over.
  const char* p = text;
  for (size_t i = 0; i < count; ++i) {
    char* end = nullptr;
    const double value = std::strtod(p, &end);
    if (end == p || !std::isfinite(value)) return false;
    if (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') return false;
    p = end;
  }
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  return *p == '\0';
}

// Checks the numeric attribute attr of element; absent is an error only when
// required.
std::string checkNumbers(const XMLElement* element, const char* attr, size_t count, bool required) {
  const char* text = element->Attribute(attr);
  const std::string where = std::string("<") + element->Name() + " " + attr + ">";
  if (text == nullptr) return required ? at(element, where + " is missing") : "";
  if (parseNumbers(text, count)) return "";
  return at(element, where + " needs " + std::to_string(count) +
                         (count == 1 ? " finite number" : " finite numbers"));
}

std::string checkOrigin(const XMLElement* parent) {
  // An absent <origin>, xyz or rpy passes, since URDF takes it as zero.
  const XMLElement* origin = parent->FirstChildElement("origin");
  if (origin == nullptr) return "";
  std::string error = checkNumbers(origin, "xyz", 3, false);
  if (error.empty()) error = checkNumbers(origin, "rpy", 3, false);
  return error;
}

std::string checkInertial(const XMLElement* link) {
  // Only the presence and form of the numbers are checked here; whether they describe a possible
  // body is left to readInertial, which needs the parsed values.
  const XMLElement* inertial = link->FirstChildElement("inertial");
  if (inertial == nullptr) return "";
  if (std::string error = checkOrigin(inertial); !error.empty()) return error;
  const XMLElement* mass = inertial->FirstChildElement("mass");
  if (mass == nullptr) return at(inertial, "<inertial> needs <mass value>");
  if (std::string error = checkNumbers(mass, "value", 1, true); !error.empty()) return error;
  const XMLElement* inertia = inertial->FirstChildElement("inertia");
  if (inertia == nullptr) return at(inertial, "<inertial> needs <inertia>");
  for (const char* attr : {"ixx", "ixy", "ixz", "iyy", "iyz", "izz"}) {
    if (std::string error = checkNumbers(inertia, attr, 1, true); !error.empty()) return error;
  }
  return "";
}

// The types that must have a joint id and a usable axis.
bool isMoving(const std::string& type) {
  return type == "revolute" || type == "continuous" || type == "prismatic";
}

// One <joint> of the file as the structure checks see it.
struct JointXml {
  // Kept for the line numbers in later messages and for finding <limit> again.
  const XMLElement* element;
  std::string type;
  std::string parent;
  std::string child;
  // Stays -1 for a fixed joint.
  int id = -1;
};

// Fills joint while checking it; after an error joint may be half filled and is not to be used.
std::string checkJoint(const XMLElement* element, JointXml& joint) {
  const char* type = element->Attribute("type");
  if (type == nullptr) return at(element, "<joint type> is missing");
  joint.type = type;
  // URDF's floating and planar joints are refused here, so readJoint has just four types to tell
  // apart.
  if (!isMoving(joint.type) && joint.type != "fixed") {
    return at(element, "<joint type> must be revolute, continuous, prismatic or fixed");
  }
  for (const char* end : {"parent", "child"}) {
    const XMLElement* e = element->FirstChildElement(end);
    if (e == nullptr) return at(element, std::string("<joint> needs <") + end + " link>");
    const char* link = e->Attribute("link");
    if (link == nullptr) return at(e, std::string("<") + end + " link> is missing");
    (std::string(end) == "parent" ? joint.parent : joint.child) = link;
  }
  if (std::string error = checkOrigin(element); !error.empty()) return error;
  // A joint without <axis> passes, as URDF then means 1 0 0, but an <axis> that is present must
  // give its xyz.
  if (const XMLElement* axis = element->FirstChildElement("axis")) {
    if (std::string error = checkNumbers(axis, "xyz", 3, true); !error.empty()) return error;
  }
  const XMLElement* limit = element->FirstChildElement("limit");
  // A continuous joint may go without <limit>; readJoint then leaves its velocity unbounded.
  if (limit == nullptr && (joint.type == "revolute" || joint.type == "prismatic")) {
    return at(element, "a " + joint.type + " <joint> needs <limit effort velocity>");
  }
  if (limit != nullptr) {
    // lower and upper may be absent, which URDF reads as 0; effort and velocity may not.
    for (const char* attr : {"lower", "upper"}) {
      if (std::string error = checkNumbers(limit, attr, 1, false); !error.empty()) return error;
    }
    for (const char* attr : {"effort", "velocity"}) {
      if (std::string error = checkNumbers(limit, attr, 1, true); !error.empty()) return error;
    }
  }

  // urdfdom's Joint has no field for this element, so the id is taken from the XML and carried to
  // readJoint in JointXml.
  const XMLElement* id = element->FirstChildElement("joint_id");
  if (id == nullptr) {
    if (isMoving(joint.type)) {
      return at(element, "<joint>: a moving joint needs <joint_id value=\"0.." +
                             std::to_string(kMaxJointId) + "\"/>");
    }
    return "";
  }
  if (!isMoving(joint.type)) return at(id, "<joint_id>: a fixed joint has no joint id");
  // Only the first <joint_id> is read below, so a second one is refused and not silently ignored.
  if (id->NextSiblingElement("joint_id") != nullptr) {
    return at(id->NextSiblingElement("joint_id"), "<joint_id> given twice in one <joint>");
  }
  const char* value = id->Attribute("value");
  char* end = nullptr;
  // A missing value becomes -1 and end stays null, so the test below must look at value before it
  // reads *end. "7" passes, "7a" stops at the a, an empty value leaves end at its start, and a
  // number too large for long comes back as LONG_MAX, above the limit.
  const long number = value == nullptr ? -1 : std::strtol(value, &end, 10);
  if (value == nullptr || end == value || *end != '\0' || number < 0 || number > kMaxJointId) {
    return at(id,
              "<joint_id value> must be a whole number from 0 to " + std::to_string(kMaxJointId));
  }
  joint.id = static_cast<int>(number);
  return "";
}

// What the file says, with the line of every link and joint, in file order.
struct UrdfXml {
  std::map<std::string, const XMLElement*> links;
  // Kept beside the map, which sorts by name, so that the checks report the first offender in file
  // order.
  std::vector<const XMLElement*> linkOrder;
  std::vector<JointXml> joints;
  std::map<std::string, size_t> parentJoint;  // child link -> index in joints
  // Empty until readStructure has found the one link without a parent joint.
  std::string root;
};

// Links are all collected before the first joint is looked at, so a joint may stand above the
// links it names. The joint checks allow each link one parent at most; what can still go wrong
// after them is several roots or a loop, which the last part looks for.
std::string readStructure(const XMLElement* robot, UrdfXml& xml) {
  for (const XMLElement* e = robot->FirstChildElement("link"); e != nullptr;
       e = e->NextSiblingElement("link")) {
    const char* name = e->Attribute("name");
    if (name == nullptr) return at(e, "<link name> is missing");
    // emplace leaves an existing entry alone and returns it, which gives the line of the first
    // link with this name.
    const auto inserted = xml.links.emplace(name, e);
    if (!inserted.second) {
      return at(e, "<link name> is that of the <link> on line " + lineOf(inserted.first->second));
    }
    xml.linkOrder.push_back(e);
    if (std::string error = checkInertial(e); !error.empty()) return error;
  }
  if (xml.links.empty()) return at(robot, "<robot> has no <link>");

  std::map<std::string, const XMLElement*> jointNames;
  std::map<int, const XMLElement*> ids;
  for (const XMLElement* e = robot->FirstChildElement("joint"); e != nullptr;
       e = e->NextSiblingElement("joint")) {
    const char* name = e->Attribute("name");
    if (name == nullptr) return at(e, "<joint name> is missing");
    const auto inserted = jointNames.emplace(name, e);
    if (!inserted.second) {
      return at(e, "<joint name> is that of the <joint> on line " + lineOf(inserted.first->second));
    }
    JointXml joint;
    joint.element = e;
    if (std::string error = checkJoint(e, joint); !error.empty()) return error;
    if (xml.links.count(joint.parent) == 0) {
      return at(e->FirstChildElement("parent"), "<parent link> names no <link> of the robot");
    }
    if (xml.links.count(joint.child) == 0) {
      return at(e->FirstChildElement("child"), "<child link> names no <link> of the robot");
    }
    if (joint.parent == joint.child) return at(e, "<joint> joins a link to itself");
    // A link with two parents would have two places in the tree, while LinkSpec has room for one
    // parent index.
    const auto taken = xml.parentJoint.find(joint.child);
    if (taken != xml.parentJoint.end()) {
      return at(e->FirstChildElement("child"), "<child link> is the child of the <joint> on line " +
                                                   lineOf(xml.joints[taken->second].element) +
                                                   " already");
    }
    // Fixed joints all carry -1 and must stay out of ids, or the second one would count as a
    // duplicate.
    if (joint.id >= 0) {
      const auto owner = ids.emplace(joint.id, e);
      if (!owner.second) {
        return at(e->FirstChildElement("joint_id"), "<joint_id> " + std::to_string(joint.id) +
                                                        " is taken by the <joint> on line " +
                                                        lineOf(owner.first->second));
      }
    }
    // size() is the index that the push_back below gives this joint, so these two lines must keep
    // their order.
    xml.parentJoint.emplace(joint.child, xml.joints.size());
    xml.joints.push_back(joint);
  }

  // One root; every other link reached from it.
  for (const XMLElement* e : xml.linkOrder) {
    const std::string name = e->Attribute("name");
    if (xml.parentJoint.count(name) != 0) continue;
    if (!xml.root.empty()) {
      return at(e, "<link> is a second root (the first is the <link> on line " +
                       lineOf(xml.links[xml.root]) + "): every link but one needs a parent joint");
    }
    xml.root = name;
  }
  // Every link has a parent joint here, as with a to b and b to a, so following parents upwards
  // would never end.
  if (xml.root.empty()) return at(robot, "<robot>: its joints form a loop, no link is the root");
  std::multimap<std::string, std::string> below;  // parent link -> child links
  for (const JointXml& joint : xml.joints) below.emplace(joint.parent, joint.child);
  std::set<std::string> reached{xml.root};
  for (std::vector<std::string> todo{xml.root}; !todo.empty();) {
    const std::string link = todo.back();
    todo.pop_back();
    const auto range = below.equal_range(link);
    for (auto child = range.first; child != range.second; ++child) {
      if (reached.insert(child->second).second) todo.push_back(child->second);
    }
  }
  // A loop can stand beside a proper tree. With links r, a and b and joints a to b and b to a, r
  // is the only root, yet the walk reaches r alone and the error names a or b, whichever comes
  // first in the file.
  for (const XMLElement* e : xml.linkOrder) {
    if (reached.count(e->Attribute("name")) == 0) {
      return at(e, "<link> is not reached from the root: its joints form a loop");
    }
  }
  return "";
}

// Collects what urdfdom reports while it parses.
class ParserMessages : public console_bridge::OutputHandler {
 public:
  void log(const std::string& text, console_bridge::LogLevel level, const char*, int) override {
    // Debug and info messages are dropped; warnings and errors are kept, one after another on
    // lines of their own.
    if (level < console_bridge::CONSOLE_BRIDGE_LOG_WARN) return;
    if (!text_.empty()) text_ += "\n";
    text_ += text;
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// Returns null when urdfdom refuses the text, whether it says so by a null result or by an
// exception; the exception's text then joins the messages.
urdf::ModelInterfaceSharedPtr parseWithUrdfdom(const std::string& text, std::string& messages) {
  // The output handler is global to console_bridge: one parse at a time.
  static std::mutex mutex;
  // Static, so the pointer handed to console_bridge does not outlive its object.
  static ParserMessages collector;
  std::lock_guard<std::mutex> lock(mutex);
  console_bridge::useOutputHandler(&collector);
  urdf::ModelInterfaceSharedPtr model;
  // The exception has to be caught here, or the previous output handler would not be restored
  // below.
  try {
    model = urdf::parseURDF(text);
  } catch (const std::exception& e) {
    collector.log(e.what(), console_bridge::CONSOLE_BRIDGE_LOG_ERROR, "", 0);
  }
  console_bridge::restorePreviousOutputHandler();
  // Taken while the lock is still held, because the next parse writes to the same collector.
  messages = collector.take();
  return model;
}

std::array<double, 3> toArray(const urdf::Vector3& v) { return {{v.x, v.y, v.z}}; }

Matrix rotationMatrix(const urdf::Rotation& q) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  return {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),  //
           2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w),  //
           2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
}

Matrix multiply(const Matrix& a, const Matrix& b) {
  // Must start at zero, since the loops add to it.
  Matrix c{};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) c[r * 3 + j] += a[r * 3 + k] * b[k * 3 + j];
  return c;
}

Matrix transpose(const Matrix& a) {
  return {{a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]}};
}

// The rotation as axis and angle; the identity as 0 0 1 and 0.
std::array<double, 4> axisAngle(const urdf::Rotation& q) {
  double x = q.x, y = q.y, z = q.z, w = q.w;
  // q and -q are the same rotation; choosing w >= 0 keeps the angle between 0 and pi. With z =
  // 0.7071 and w = -0.7071, three quarters of a turn about z, the result is a quarter turn about 0
  // 0 -1.
  if (w < 0) {
    x = -x, y = -y, z = -z, w = -w;
  }
  const double s = std::sqrt(x * x + y * y + z * z);
  // Too small a vector part has no usable direction, and dividing by it could give NaN.
  if (s < 1e-12) return {{0.0, 0.0, 1.0, 0.0}};
  // atan2 stays accurate for small angles, where the arc cosine of a w close to 1 loses digits.
  return {{x / s, y / s, z / s, 2.0 * std::atan2(s, w)}};
}

// Eigenvalues of a symmetric matrix, ascending.
std::array<double, 3> eigenvalues(const Matrix& m) {
  // Only the upper triangle is read; the factor 2.0 below stands for the mirrored half. With off
  // at 0 the diagonal already holds the eigenvalues, and the branch is skipped because p would be
  // 0 for equal diagonal entries.
  const double off = m[1] * m[1] + m[2] * m[2] + m[5] * m[5];
  std::array<double, 3> e{{m[0], m[4], m[8]}};
  if (off > 0.0) {
    // The closed trigonometric solution: shift by the mean q, scale by p, and read the eigenvalues
    // from the angle phi. For the rows 2 1 0, 1 2 0 and 0 0 3, q is 7/3, p is 2/3 and det is -2,
    // so phi is pi/3. Then e[2] is 7/3 + 2/3 = 3, e[0] is 7/3 - 4/3 = 1 and e[1] is 7 - 1 - 3 = 3.
    const double q = (m[0] + m[4] + m[8]) / 3.0;
    const double p = std::sqrt(
        ((m[0] - q) * (m[0] - q) + (m[4] - q) * (m[4] - q) + (m[8] - q) * (m[8] - q) + 2.0 * off) /
        6.0);
    Matrix b = m;
    for (int i : {0, 4, 8}) b[i] -= q;
    for (double& v : b) v /= p;
    const double det = b[0] * (b[4] * b[8] - b[5] * b[7]) - b[1] * (b[3] * b[8] - b[5] * b[6]) +
                       b[2] * (b[3] * b[7] - b[4] * b[6]);
    // Rounding can push det / 2 just past 1 or -1, where acos would return NaN.
    const double phi = std::acos(std::max(-1.0, std::min(1.0, det / 2.0))) / 3.0;
    const double pi = std::acos(-1.0);
    e[2] = q + 2.0 * p * std::cos(phi);
    e[0] = q + 2.0 * p * std::cos(phi + 2.0 * pi / 3.0);
    // The eigenvalues add up to the trace, which is 3q.
    e[1] = 3.0 * q - e[0] - e[2];
  }
  // readInertial relies on the order; the diagonal case has none yet.
  std::sort(e.begin(), e.end());
  return e;
}

std::string moments(const std::array<double, 3>& e) {
  std::ostringstream text;
  text << "principal moments " << e[0] << ", " << e[1] << ", " << e[2] << " kg m^2";
  return text.str();
}

// The link's mass properties in its own frame, checked for soundness.
std::string readInertial(const urdf::Link& link, const XMLElement* element, LinkSpec& spec) {
  // A link without <inertial> is accepted and keeps the mass properties that spec started with.
  if (!link.inertial) return "";
  const XMLElement* inertial = element->FirstChildElement("inertial");
  const urdf::Inertial& in = *link.inertial;
  // Written as a negation so that NaN is refused as well; the test of e[0] below does the same.
  if (!(in.mass > 0.0))
    return at(inertial->FirstChildElement("mass"), "<mass value> must be above 0");
  const Matrix local{{in.ixx, in.ixy, in.ixz, in.ixy, in.iyy, in.iyz, in.ixz, in.iyz, in.izz}};
  const Matrix r = rotationMatrix(in.origin.rotation);
  // Turns the tensor from the axes of the <inertial> origin to those of the link. It remains about
  // the centre of mass, whose position goes into spec.com and is not added in here.
  const Matrix inertia = multiply(multiply(r, local), transpose(r));
  // Turning a tensor leaves its principal moments unchanged, so the matrix as written in the file
  // serves for the checks.
  const std::array<double, 3> e = eigenvalues(local);
  const XMLElement* where = inertial->FirstChildElement("inertia");
  if (!(e[0] > 0.0)) return at(where, "<inertia> is not positive definite (" + moments(e) + ")");
  // No rigid body has a moment above the sum of the other two. A flat plate reaches equality, so
  // 1, 1, 2 must pass and the small factor absorbs rounding; 1, 1, 3 is refused.
  if (e[2] > (e[0] + e[1]) * (1.0 + 1e-9)) {
    return at(where, "<inertia> breaks the triangle inequality, the largest of its " + moments(e) +
                         " exceeds the sum of the other two");
  }
  spec.mass = in.mass;
  spec.com = toArray(in.origin.position);
  spec.inertia = inertia;
  return "";
}

// The link's visual shapes with their colours (a named material's colour
// as the file's <material> defines it).
void readVisuals(const urdf::Link& link, LinkSpec& spec) {
  for (const urdf::VisualSharedPtr& visual : link.visual_array) {
    // A visual without geometry has nothing to draw and is skipped without an error.
    if (!visual || !visual->geometry) continue;
    VisualSpec v;
    v.translation = toArray(visual->origin.position);
    v.rotation = axisAngle(visual->origin.rotation);
    const urdf::Geometry& g = *visual->geometry;
    if (g.type == urdf::Geometry::BOX) {
      v.shape = "box";
      // What size means depends on shape: edge lengths for a box, radius and length for a
      // cylinder, radius for a sphere, scale factors for a mesh. Unused places are 0.
      v.size = toArray(static_cast<const urdf::Box&>(g).dim);
    } else if (g.type == urdf::Geometry::CYLINDER) {
      const auto& c = static_cast<const urdf::Cylinder&>(g);
      v.shape = "cylinder";
      v.size = {{c.radius, c.length, 0.0}};
    } else if (g.type == urdf::Geometry::SPHERE) {
      v.shape = "sphere";
      v.size = {{static_cast<const urdf::Sphere&>(g).radius, 0.0, 0.0}};
    } else {
      // Whatever was not tested above is cast to a Mesh, so a further geometry type needs a branch
      // of its own before this one.
      const auto& m = static_cast<const urdf::Mesh&>(g);
      v.shape = "mesh";
      v.mesh = m.filename;
      v.size = toArray(m.scale);
    }
    if (visual->material) {
      const urdf::Color& c = visual->material->color;
      v.hasColor = true;
      v.rgba = {{c.r, c.g, c.b, c.a}};
    }
    spec.visuals.push_back(std::move(v));
  }
}

// The joint that attaches spec to its parent.
std::string readJoint(const urdf::Joint& joint, const JointXml& xml, LinkSpec& spec) {
  spec.jointId = xml.id;
  spec.jointName = joint.name;
  spec.translation = toArray(joint.parent_to_joint_origin_transform.position);
  spec.rotation = axisAngle(joint.parent_to_joint_origin_transform.rotation);
  // Returns before the axis is looked at, since a fixed joint does not use one.
  if (joint.type == urdf::Joint::FIXED) {
    spec.jointType = "fixed";
    return "";
  }
  // Revolute and continuous joints both become "rotate"; hasLimit tells them apart.
  spec.jointType = joint.type == urdf::Joint::PRISMATIC ? "slide" : "rotate";
  // Scaled by its largest component first, so that the squares neither
  // overflow (1e200) nor vanish (1e-200) on the way to the unit vector.
  const double largest =
      std::max({std::fabs(joint.axis.x), std::fabs(joint.axis.y), std::fabs(joint.axis.z)});
  if (!(largest > 0.0)) {
    return at(xml.element, "<joint>: a moving joint needs a non-zero <axis xyz>");
  }
  // For 0 3e200 4e200 this gives 0 0.75 1, so n is 1.25 and the axis 0 0.6 0.8. The check above
  // has ruled out a division by zero.
  const std::array<double, 3> scaled{
      {joint.axis.x / largest, joint.axis.y / largest, joint.axis.z / largest}};
  const double n = std::sqrt(scaled[0] * scaled[0] + scaled[1] * scaled[1] + scaled[2] * scaled[2]);
  spec.axis = {{scaled[0] / n, scaled[1] / n, scaled[2] / n}};
  // checkJoint demands <limit> for revolute and prismatic joints, so this is the way out for a
  // continuous joint without one.
  if (!joint.limits) return "";
  const XMLElement* limit = xml.element->FirstChildElement("limit");
  const urdf::JointLimits& lim = *joint.limits;
  if (!(lim.velocity > 0.0)) return at(limit, "<limit velocity> must be above 0");
  if (lim.effort < 0.0) return at(limit, "<limit effort> must not be negative");
  spec.hasVelocity = true;
  // URDF gives one speed, which holds in both directions: 2 becomes -2 to 2.
  spec.lowerVelocity = -lim.velocity;
  spec.upperVelocity = lim.velocity;
  // A continuous joint turns without end, so a lower or upper in its <limit> is ignored.
  if (joint.type == urdf::Joint::CONTINUOUS) return "";
  // Equal bounds pass, including 0 and 0 when the file gives neither.
  if (lim.lower > lim.upper) return at(limit, "<limit lower> is above <limit upper>");
  spec.hasLimit = true;
  spec.lower = lim.lower;
  spec.upper = lim.upper;
  return "";
}

}  // namespace

std::string readUrdf(const std::string& text, Model& model, std::string& parserLog) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) {
    return "line " + std::to_string(doc.ErrorLineNum()) + ": malformed XML (" + doc.ErrorName() +
           ")";
  }
  const XMLElement* robot = doc.RootElement();
  if (robot == nullptr || std::string(robot->Name()) != "robot") {
    return robot == nullptr ? "no XML element" : at(robot, "the root element is not <robot>");
  }
  if (robot->Attribute("name") == nullptr) return at(robot, "<robot name> is missing");
  UrdfXml xml;
  // Runs before urdfdom so that a faulty file gets a message with a line number where possible,
  // and so that the walk below can count on a single tree.
  if (std::string error = readStructure(robot, xml); !error.empty()) return error;

  std::string messages;
  const urdf::ModelInterfaceSharedPtr parsed = parseWithUrdfdom(text, messages);
  if (!parsed) {
    // Set only on refusal; warnings from a parse that succeeded are dropped.
    parserLog = messages;
    return "the URDF parser refused the file (its reasons are in the model loader's log)";
  }

  // Depth first from the root, children in the order of their joints.
  std::map<std::string, std::vector<size_t>> children;  // link -> indices in xml.joints
  for (size_t j = 0; j < xml.joints.size(); ++j) children[xml.joints[j].parent].push_back(j);
  Model result;
  result.name = parsed->getName();
  struct Pending {
    std::string link;
    int parent;
  };
  // A stack of its own instead of recursion, so a long chain of links does not deepen the call
  // stack. The parent of -1 marks the root.
  std::vector<Pending> stack{{xml.root, -1}};
  while (!stack.empty()) {
    const Pending next = stack.back();
    stack.pop_back();
    const urdf::LinkConstSharedPtr link = parsed->getLink(next.link);
    // The XML checks passed this link, but the walk needs urdfdom's object for it too, so a null
    // is reported and not followed.
    if (!link) return at(xml.links[next.link], "<link> was dropped by the URDF parser");
    LinkSpec spec;
    spec.name = next.link;
    spec.parent = next.parent;
    if (next.parent < 0) {
      // The root has no joint in the file and is given one that lets the body move freely.
      spec.jointType = "free";
    } else {
      // at() finds an entry for every link but the root, which readStructure has made sure of.
      const JointXml& joint = xml.joints[xml.parentJoint.at(next.link)];
      if (!link->parent_joint) return at(joint.element, "<joint> was dropped by the URDF parser");
      if (std::string error = readJoint(*link->parent_joint, joint, spec); !error.empty()) {
        return error;
      }
    }
    if (std::string error = readInertial(*link, xml.links[next.link], spec); !error.empty()) {
      return error;
    }
    readVisuals(*link, spec);
    // Taken before the push_back, so it is this link's own index. Its children are stacked with it
    // as their parent, which puts every parent above its children in links.
    const int index = static_cast<int>(result.links.size());
    result.links.push_back(spec);
    const std::vector<size_t>& below = children[next.link];
    // Pushed in reverse so that the child of the first joint is popped first. With joints r to a,
    // r to b and a to c, the links come out as r, a, c, b with the parents -1, 0, 1, 0.
    for (auto j = below.rbegin(); j != below.rend(); ++j) {
      stack.push_back({xml.joints[*j].child, index});
    }
  }
  // The caller's model is written here alone, so an error return leaves it as it was.
  model = std::move(result);
  return "";
}

}  // namespace modelloader
