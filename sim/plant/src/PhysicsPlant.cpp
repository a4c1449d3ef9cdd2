/*
 * Builds a MuJoCo model of the robot from its URDF and drives it step by step. Construction loads
 * twice: the URDF is imported and saved as MJCF, the wheels are measured in that text, and the
 * extended MJCF becomes the model that runs. Joints are matched by name while building and reached
 * through the indices in joints_ afterwards. step() writes the actuator inputs, advances the
 * simulation, counts warnings and calls read(), whose measured pose feeds the correction of the
 * next step.
 */
#include "plant/PhysicsPlant.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include <tinyxml2.h>

namespace plant {

namespace {

// One moving joint as read from the URDF. An empty name marks an id that no joint has claimed yet;
// after readUrdf() both limits are positive.
struct UrdfJoint {
  std::string name;
  double effort = 0.0;
  double velocity = 0.0;
};

std::string fail(const std::string& file, const std::string& what) { return file + ": " + what; }

std::string print(const tinyxml2::XMLDocument& doc) {
  tinyxml2::XMLPrinter printer;
  doc.Print(&printer);
  return printer.CStr();
}

// 17 significant digits bring a double back unchanged from text. std::to_string would keep six
// decimals and turn 1e-7 into 0.
std::string number(double v) {
  std::ostringstream out;
  out.precision(17);
  out << v;
  return out.str();
}

// Loads MJCF or URDF text through a virtual file of that name.
mjModel* loadText(const std::string& name, const std::string& text, const std::string& file) {
  // mjVFS is a large structure with fixed tables, too big to put on the stack without care.
  auto vfs = std::make_unique<mjVFS>();
  mj_defaultVFS(vfs.get());
  if (mj_makeEmptyFileVFS(vfs.get(), name.c_str(), static_cast<int>(text.size())) != 0) {
    throw std::runtime_error(fail(file, "cannot make the model's virtual file"));
  }
  const int i = mj_findFileVFS(vfs.get(), name.c_str());
  // The virtual file was made with exactly text.size() bytes, so the copy fills it and adds no
  // terminating null.
  std::copy(text.begin(), text.end(), static_cast<char*>(vfs->filedata[i]));
  char error[1000] = "";
  mjModel* m = mj_loadXML(name.c_str(), vfs.get(), error, sizeof error);
  // Released before the result is checked, so a failed load frees it too.
  mj_deleteVFS(vfs.get());
  if (m == nullptr) throw std::runtime_error(fail(file, std::string("MuJoCo: ") + error));
  return m;
}

// The MJCF that MuJoCo makes of a loaded model.
std::string saveMjcf(const mjModel* m, const std::string& file) {
  char path[] = "/tmp/plant-sim-XXXXXX.xml";
  // The 4 is the length of ".xml", which mkstemps must leave alone behind the six X it replaces.
  // The descriptor is closed at once because MuJoCo opens the file by its path.
  const int fd = mkstemps(path, 4);
  if (fd < 0) throw std::runtime_error(fail(file, "cannot make a temporary file"));
  close(fd);
  char error[1000] = "";
  // MuJoCo saves the XML it loaded last, so no other model may be loaded between importing the
  // URDF and this call.
  const int saved = mj_saveLastXML(path, m, error, sizeof error);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The text is already in memory, so the file can go before the result is checked and is not left
  // behind on failure.
  std::remove(path);
  if (saved == 0) throw std::runtime_error(fail(file, std::string("MuJoCo: ") + error));
  return text.str();
}

tinyxml2::XMLElement* child(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* parent,
                            const char* name, bool first = false) {
  tinyxml2::XMLElement* e = doc.NewElement(name);
  if (first && parent->FirstChild() != nullptr) {
    parent->InsertFirstChild(e);
  } else {
    parent->InsertEndChild(e);
  }
  return e;
}

// Reuses a section that the imported MJCF already has, and appends a new one otherwise.
tinyxml2::XMLElement* section(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* root,
                              const char* name) {
  tinyxml2::XMLElement* e = root->FirstChildElement(name);
  return e != nullptr ? e : child(doc, root, name);
}

// Searches depth first below parent, not parent itself, and returns null when nothing matches.
// Attribute() with two arguments gives null unless the value is equal too.
tinyxml2::XMLElement* findNamed(tinyxml2::XMLElement* parent, const char* tag,
                                const std::string& name) {
  for (tinyxml2::XMLElement* e = parent->FirstChildElement(); e != nullptr;
       e = e->NextSiblingElement()) {
    if (std::string(e->Name()) == tag && e->Attribute("name", name.c_str()) != nullptr) return e;
    if (tinyxml2::XMLElement* found = findNamed(e, tag, name)) return found;
  }
  return nullptr;
}

// Visits the descendants at any depth, also those inside a match. f may change an element but must
// not delete it, as the walk goes on from it.
void forEach(tinyxml2::XMLElement* parent, const char* tag,
             const std::function<void(tinyxml2::XMLElement*)>& f) {
  for (tinyxml2::XMLElement* e = parent->FirstChildElement(); e != nullptr;
       e = e->NextSiblingElement()) {
    if (std::string(e->Name()) == tag) f(e);
    forEach(e, tag, f);
  }
}

// The moving joints of the URDF by layout id, and the URDF text with the
// import settings MuJoCo needs to keep the visual shapes and every link.
std::array<UrdfJoint, kJoints> readUrdf(const std::string& file, std::string& text) {
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(file.c_str()) != tinyxml2::XML_SUCCESS) {
    throw std::runtime_error(fail(file, std::string("cannot read the URDF: ") + doc.ErrorStr()));
  }
  tinyxml2::XMLElement* robot = doc.FirstChildElement("robot");
  if (robot == nullptr) throw std::runtime_error(fail(file, "no <robot> element"));
  std::array<UrdfJoint, kJoints> joints{};
  for (tinyxml2::XMLElement* j = robot->FirstChildElement("joint"); j != nullptr;
       j = j->NextSiblingElement("joint")) {
    const char* name = j->Attribute("name");
    const char* type = j->Attribute("type");
    // Fixed joints need no layout id. A joint skipped here for lack of a name or type leaves its
    // id unclaimed, which the check after the loop reports.
    if (name == nullptr || type == nullptr || std::string(type) == "fixed") continue;
    const tinyxml2::XMLElement* id = j->FirstChildElement("joint_id");
    int value = -1;
    if (id == nullptr || id->QueryIntAttribute("value", &value) != tinyxml2::XML_SUCCESS ||
        value < 0 || value >= static_cast<int>(kJoints)) {
      throw std::runtime_error(
          fail(file, std::string("joint ") + name + " has no <joint_id value=\"0..22\"/>"));
    }
    UrdfJoint& u = joints[static_cast<std::size_t>(value)];
    if (!u.name.empty()) {
      throw std::runtime_error(fail(
          file, "joints " + u.name + " and " + name + " both have id " + std::to_string(value)));
    }
    u.name = name;
    const tinyxml2::XMLElement* limit = j->FirstChildElement("limit");
    // The Query calls return 0 on success. Writing the comparisons as !(x > 0) refuses NaN along
    // with zero and negative limits.
    if (limit == nullptr || limit->QueryDoubleAttribute("effort", &u.effort) != 0 ||
        limit->QueryDoubleAttribute("velocity", &u.velocity) != 0 || !(u.effort > 0) ||
        !(u.velocity > 0)) {
      throw std::runtime_error(
          fail(file, std::string("joint ") + name + " needs a positive effort and velocity limit"));
    }
  }
  for (std::size_t k = 0; k < kJoints; ++k) {
    if (joints[k].name.empty()) {
      throw std::runtime_error(fail(file, "no joint has id " + std::to_string(k)));
    }
  }
  tinyxml2::XMLElement* mujoco = child(doc, robot, "mujoco", true);
  tinyxml2::XMLElement* compiler = child(doc, mujoco, "compiler");
  compiler->SetAttribute("discardvisual", "false");
  // Fusing would merge links held by fixed joints into their parents, and extend() could then no
  // longer find such a link by name.
  compiler->SetAttribute("fusestatic", "false");
  text = print(doc);
  return joints;
}

// What the URDF cannot say, added to the imported model (see the header).
std::string extend(const std::string& mjcf, const std::string& file,
                   const std::array<UrdfJoint, kJoints>& joints, const PhysicsSettings& s,
                   double base_height) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(mjcf.c_str()) != tinyxml2::XML_SUCCESS) {
    throw std::runtime_error(fail(file, "MuJoCo's MJCF does not parse"));
  }
  tinyxml2::XMLElement* root = doc.FirstChildElement("mujoco");
  tinyxml2::XMLElement* world = root->FirstChildElement("worldbody");
  tinyxml2::XMLElement* base = world->FirstChildElement("body");
  if (base == nullptr) throw std::runtime_error(fail(file, "the model has no body"));

  tinyxml2::XMLElement* option = child(doc, root, "option");
  option->SetAttribute("timestep", number(s.dt).c_str());
  option->SetAttribute("gravity", "0 0 -9.81");
  option->SetAttribute("integrator", "implicit");
  option->SetAttribute("cone", "elliptic");
  option->SetAttribute("solver", "Newton");
  option->SetAttribute("iterations", 50);
  option->SetAttribute("tolerance", "1e-10");
  // The element was appended at the end; InsertAfterChild unlinks it there and moves it behind
  // <compiler>.
  root->InsertAfterChild(root->FirstChildElement("compiler"), option);

  tinyxml2::XMLElement* asset = section(doc, root, "asset");
  root->InsertAfterChild(option, asset);
  tinyxml2::XMLElement* tex = child(doc, asset, "texture");
  tex->SetAttribute("name", "floor");
  tex->SetAttribute("type", "2d");
  tex->SetAttribute("builtin", "checker");
  tex->SetAttribute("rgb1", "0.55 0.57 0.6");
  tex->SetAttribute("rgb2", "0.32 0.34 0.38");
  tex->SetAttribute("width", 512);
  tex->SetAttribute("height", 512);
  tex->SetAttribute("mark", "edge");
  tex->SetAttribute("markrgb", "0.9 0.9 0.9");
  tinyxml2::XMLElement* sky = child(doc, asset, "texture");
  sky->SetAttribute("name", "sky");
  sky->SetAttribute("type", "skybox");
  sky->SetAttribute("builtin", "gradient");
  sky->SetAttribute("rgb1", "0.6 0.75 0.9");
  sky->SetAttribute("rgb2", "0.1 0.15 0.25");
  sky->SetAttribute("width", 256);
  sky->SetAttribute("height", 256);
  tinyxml2::XMLElement* mat = child(doc, asset, "material");
  // MuJoCo keeps names apart by object type, so the texture, the material and the geom can all be
  // called "floor".
  mat->SetAttribute("name", "floor");
  mat->SetAttribute("texture", "floor");
  mat->SetAttribute("texrepeat", "10 10");
  mat->SetAttribute("reflectance", "0.1");

  // The robot's collision shapes touch the floor, not each other; the
  // visual shapes (group 1) touch nothing.
  forEach(base, "geom", [&](tinyxml2::XMLElement* g) {
    if (g->Attribute("group", "1") != nullptr) return;
    // Two geoms touch when the contype of one shares a bit with the conaffinity of the other.
    // Between two robot shapes that is 0 & 1 both ways, so no contact; the floor's contype 1
    // against the robot's conaffinity 1 gives one.
    g->SetAttribute("contype", 0);
    g->SetAttribute("conaffinity", 1);
    g->SetAttribute("friction", (number(s.friction) + " 0.005 0.0001").c_str());
  });
  tinyxml2::XMLElement* light = child(doc, world, "light", true);
  light->SetAttribute("name", "sun");
  light->SetAttribute("directional", "true");
  light->SetAttribute("pos", "0 0 6");
  light->SetAttribute("dir", "-0.3 0.2 -1");
  light->SetAttribute("diffuse", "0.8 0.8 0.8");
  light->SetAttribute("castshadow", "true");
  tinyxml2::XMLElement* floor = doc.NewElement("geom");
  world->InsertAfterChild(light, floor);
  floor->SetAttribute("name", "floor");
  floor->SetAttribute("type", "plane");
  floor->SetAttribute("size", "25 25 0.05");
  floor->SetAttribute("material", "floor");
  floor->SetAttribute("contype", 1);
  floor->SetAttribute("conaffinity", 1);
  // MuJoCo takes the larger friction of the two geoms in a contact, so both sides must carry the
  // setting: with 0.5 on the robot alone, a floor at the default of 1 would win. The numbers are
  // sliding, torsional and rolling friction.
  floor->SetAttribute("friction", (number(s.friction) + " 0.005 0.0001").c_str());

  // The constructor passes the wheel radius as base_height, which sets the wheels on the floor
  // when their axles lie level with the base link's origin.
  base->SetAttribute("pos", ("0 0 " + number(base_height)).c_str());
  // The free joint must stay the first joint of the model: read() takes the base pose from the
  // first seven entries of qpos.
  tinyxml2::XMLElement* free = child(doc, base, "freejoint", true);
  free->SetAttribute("name", "base");
  tinyxml2::XMLElement* follow = doc.NewElement("camera");
  base->InsertAfterChild(free, follow);
  follow->SetAttribute("name", "follow");
  follow->SetAttribute("mode", "trackcom");
  follow->SetAttribute("pos", "-2.2 -2.2 1.6");
  follow->SetAttribute("xyaxes", "0.707 -0.707 0 0.216 0.216 0.95");
  // The head camera is optional: without a body called camera_link the model is built without it.
  if (tinyxml2::XMLElement* lens = findNamed(base, "body", "camera_link")) {
    tinyxml2::XMLElement* head = child(doc, lens, "camera");
    head->SetAttribute("name", "head");
    head->SetAttribute("pos", "0.02 0 0");
    // A MuJoCo camera looks along its own -z. These axes put its x on the link's -y and its y on
    // the link's z, so it looks along the link's +x.
    head->SetAttribute("xyaxes", "0 -1 0 0 0 1");
    head->SetAttribute("fovy", 60);
  }

  tinyxml2::XMLElement* actuators = section(doc, root, "actuator");
  for (std::size_t k = 0; k < kJoints; ++k) {
    const UrdfJoint& u = joints[k];
    tinyxml2::XMLElement* joint = findNamed(base, "joint", u.name);
    if (joint == nullptr) throw std::runtime_error(fail(file, "MuJoCo lost joint " + u.name));
    joint->SetAttribute("armature", number(s.armature[k]).c_str());
    tinyxml2::XMLElement* a = child(doc, actuators, "general");
    a->SetAttribute("name", u.name.c_str());
    a->SetAttribute("joint", u.name.c_str());
    a->SetAttribute("forcelimited", "true");
    // The limit applies to the servo's total torque, gain and bias together.
    a->SetAttribute("forcerange", (number(-u.effort) + " " + number(u.effort)).c_str());
    a->SetAttribute("biastype", "affine");
    if (isDriveJoint(k)) {
      // Torque is gain * ctrl plus bias, the bias being b0 + b1 * angle + b2 * speed. With gain kv
      // and b2 = -kv this is kv * (ctrl - speed): a wheel 0.5 rad/s too slow at kv 200 gets 100 N
      // m.
      a->SetAttribute("gainprm", number(s.kv[k]).c_str());
      a->SetAttribute("biasprm", ("0 0 " + number(-s.kv[k])).c_str());
    } else {
      // Here ctrl is an angle: gain kp and b1 = -kp give the spring, b2 = -kv the damping. At kp
      // 20000 an error of 0.01 rad at rest gives 200 N m, before the effort limit.
      a->SetAttribute("gainprm", number(s.kp[k]).c_str());
      a->SetAttribute("biasprm", ("0 " + number(-s.kp[k]) + " " + number(-s.kv[k])).c_str());
    }
  }
  return print(doc);
}

// Zero is allowed, as the drive joints have a default kp of 0.
void requireSettings(const JointVector& v, const char* name, const std::string& file) {
  for (std::size_t k = 0; k < kJoints; ++k) {
    if (!(std::isfinite(v[k]) && v[k] >= 0)) {
      throw std::runtime_error(fail(file, std::string(name) + " of joint " + std::to_string(k) +
                                              " must be a number >= 0, got " +
                                              std::to_string(v[k])));
    }
  }
}

// Brings an angle into -pi to pi by taking off the nearest whole number of turns: 3.5 becomes
// about -2.783.
double wrap(double a) { return std::remainder(a, 2.0 * M_PI); }

}  // namespace

PhysicsPlant::PhysicsPlant(const PhysicsSettings& s, const JointVector& start) : start_(start) {
  requireSettings(s.kp, "kp", s.model);
  requireSettings(s.kv, "kv", s.model);
  requireSettings(s.armature, "armature", s.model);
  if (!(std::isfinite(s.dt) && s.dt > 0) || !(std::isfinite(s.friction) && s.friction > 0)) {
    throw std::runtime_error(fail(s.model, "the time step and the friction must be positive"));
  }
  if (!(std::isfinite(s.base_kp_position) && s.base_kp_position >= 0) ||
      !(std::isfinite(s.base_kp_heading) && s.base_kp_heading >= 0)) {
    throw std::runtime_error(fail(s.model, "the base's correction gains must be >= 0"));
  }
  base_kp_position_ = s.base_kp_position;
  base_kp_heading_ = s.base_kp_heading;
  std::string urdf;
  const std::array<UrdfJoint, kJoints> urdf_joints = readUrdf(s.model, urdf);
  mjModel* imported = loadText("robot.urdf", urdf, s.model);
  std::string plain;
  // imported is a raw pointer, so it is deleted on both ways out of saveMjcf().
  try {
    plain = saveMjcf(imported, s.model);
  } catch (...) {
    mj_deleteModel(imported);
    throw;
  }
  mj_deleteModel(imported);

  // The wheels: their radius from their collision cylinder, their placement
  // (half wheelbase a, half track b) from their joints' bodies.
  tinyxml2::XMLDocument plain_doc;
  plain_doc.Parse(plain.c_str());
  double a = 0.0;
  double b = 0.0;
  double r = 0.0;
  for (std::size_t k = kFirstDriveJoint; k < kFirstDriveJoint + kDriveJoints; ++k) {
    tinyxml2::XMLElement* joint = findNamed(plain_doc.RootElement(), "joint", urdf_joints[k].name);
    // In MJCF a joint sits inside the body it moves, so the parent element is the wheel's body.
    // Its pos is relative to the body it hangs on.
    tinyxml2::XMLElement* body = joint != nullptr ? joint->Parent()->ToElement() : nullptr;
    double x = 0, y = 0, z = 0;
    if (body == nullptr || body->Attribute("pos") == nullptr ||
        std::sscanf(body->Attribute("pos"), "%lf %lf %lf", &x, &y, &z) != 3) {
      throw std::runtime_error(fail(s.model, "wheel " + urdf_joints[k].name + " has no placement"));
    }
    // Absolute values make the left, right, front and rear wheels add up instead of cancelling;
    // the division turns the sums into means.
    a += std::abs(x) / kDriveJoints;
    b += std::abs(y) / kDriveJoints;
    for (tinyxml2::XMLElement* g = body->FirstChildElement("geom"); g != nullptr;
         g = g->NextSiblingElement("geom")) {
      double radius = 0.0;
      // Shapes of group 1 are visual only and do not count. The first number in a cylinder's size
      // is its radius, and the largest one found is used for all the wheels.
      if (g->Attribute("group", "1") == nullptr && g->Attribute("type", "cylinder") != nullptr &&
          std::sscanf(g->Attribute("size"), "%lf", &radius) == 1) {
        r = std::max(r, radius);
      }
    }
  }
  // b is a divisor in the next formula and r in step(), so neither may be 0.
  if (!(r > 0) || !(b > 0)) {
    throw std::runtime_error(fail(s.model, "the wheels need collision cylinders and a track"));
  }
  wheel_radius_ = r;
  // With a = 0.15 and b = 0.2 the result is 0.0625 / 0.2 = 0.3125, so the wheels are driven as for
  // a wider base.
  half_track_effective_ = (a * a + b * b) / b;

  mjcf_ = extend(plain, s.model, urdf_joints, s, r);
  model_ = loadText("tabrimon.xml", mjcf_, s.model);
  data_ = mj_makeData(model_);
  for (std::size_t k = 0; k < kJoints; ++k) {
    const int id = mj_name2id(model_, mjOBJ_JOINT, urdf_joints[k].name.c_str());
    const int act = mj_name2id(model_, mjOBJ_ACTUATOR, urdf_joints[k].name.c_str());
    if (id < 0 || act < 0) {
      throw std::runtime_error(fail(s.model, "MuJoCo lost joint " + urdf_joints[k].name));
    }
    // Position and velocity addresses differ: the free joint takes seven entries in qpos but six
    // in qvel, so a one-axis joint right after it has qpos 7 and dof 6.
    joints_[k] = {model_->jnt_qposadr[id], model_->jnt_dofadr[id], act, urdf_joints[k].velocity};
    if (!isDriveJoint(k)) {
      if (!std::isfinite(start[k])) {
        throw std::runtime_error("start angle of joint " + std::to_string(k) + " is not finite");
      }
      data_->qpos[joints_[k].qpos] = start[k];
      // The servo's target starts at the same angle, so the joint is held there until a first
      // finite target comes.
      data_->ctrl[act] = start[k];
    }
  }
  // Computes everything that depends on the positions without moving time on, so data() is
  // consistent before the first step.
  mj_forward(model_, data_);
  read();
}

PhysicsPlant::~PhysicsPlant() {
  if (data_ != nullptr) mj_deleteData(data_);
  if (model_ != nullptr) mj_deleteModel(model_);
}

void PhysicsPlant::step(const JointVector& target, const BasePose& commanded, double dt) {
  for (std::size_t k = 0; k < kJoints; ++k) {
    // ctrl keeps its value between steps, so a joint with a non-finite target goes on holding its
    // last good one.
    if (!isDriveJoint(k) && std::isfinite(target[k])) data_->ctrl[joints_[k].actuator] = target[k];
  }
  // This step's change of the commanded pose and the correction towards it,
  // as a speed in the base frame.
  double v = 0.0;
  double w = 0.0;
  // With a non-finite pose v and w stay 0 and the wheels are told to stop. last_commanded_ is left
  // as it was, so the next finite pose brings the whole change since then.
  if (std::isfinite(commanded.x) && std::isfinite(commanded.y) && std::isfinite(commanded.th)) {
    const double c = std::cos(heading_);
    const double s = std::sin(heading_);
    const double dx = commanded.x - last_commanded_.x;
    const double dy = commanded.y - last_commanded_.y;
    // Projects the change onto the measured heading, which drops the sideways part. At heading 0
    // with dt 0.001, a dx of 0.0005 gives 0.5 m/s; if the base is also 0.01 m behind, a base_kp of
    // 2 adds 0.02.
    v = (dx * c + dy * s) / dt;
    w = (commanded.th - last_commanded_.th) / dt;
    v += base_kp_position_ * ((commanded.x - pose_.x) * c + (commanded.y - pose_.y) * s);
    // Both headings are unwrapped, so the difference is not wrapped either: a commanded 7 rad from
    // 0 is turned in full, not shortened to 0.717.
    w += base_kp_heading_ * (commanded.th - pose_.th);
    last_commanded_ = commanded;
  }
  // A positive w turns left, so the right wheels run faster. With v 0.5, w 1, half track 0.24 and
  // radius 0.1, left is 2.6 rad/s and right 7.4.
  const double left = (v - w * half_track_effective_) / wheel_radius_;
  const double right = (v + w * half_track_effective_) / wheel_radius_;
  for (std::size_t k = kFirstDriveJoint; k < kFirstDriveJoint + kDriveJoints; ++k) {
    const bool is_left = (k - kFirstDriveJoint) % 2 == 0;  // front left, front right, ...
    const double limit = joints_[k].speed_limit;
    // The model sets no control range, so the wheel speed limit is kept here alone.
    data_->ctrl[joints_[k].actuator] = std::clamp(is_left ? left : right, -limit, limit);
  }
  model_->opt.timestep = dt;
  mj_step(model_, data_);
  // Must run before steps_ goes up, since the message adds 1 to it to name the step just made.
  noteWarnings();
  read();
  ++steps_;
  if (recording_) recording_->offer(data_);
}

void PhysicsPlant::noteWarnings() {
  // A step moves the time on; a reset during the step starts it again.
  const bool reset = data_->time <= warning_time_;
  warning_time_ = data_->time;
  for (int k = 0; k < mjNWARNING; ++k) {
    const int number = data_->warning[k].number;
    // MuJoCo's counters run on from step to step, so only the increase counts: from 3 to 5 adds 2.
    // After a reset they began again at 0, and the new number counts in full.
    const int before = reset ? 0 : warning_numbers_[k];
    // Stored before the early continue, so that a counter set back to 0 is remembered too.
    warning_numbers_[k] = number;
    if (number <= before) continue;
    if (warning_counts_[k] == 0) {
      std::fprintf(stderr,
                   "physics plant: MuJoCo at step %ld: %s Further warnings of this kind are "
                   "counted in the summary.\n",
                   steps_ + 1, mju_warningText(k, data_->warning[k].lastinfo));
    }
    warning_counts_[k] += number - before;
  }
}

std::vector<PhysicsPlant::Warning> PhysicsPlant::warnings() const {
  // The names below follow the order of MuJoCo's warning enumeration; the check stops the build if
  // the number of kinds changes.
  static_assert(mjNWARNING == 8, "a name for each kind of MuJoCo warning");
  static const char* const kKinds[mjNWARNING] = {
      "inertia",  "contact_full", "constraint_full", "visual_geom_full",
      "bad_qpos", "bad_qvel",     "bad_qacc",        "bad_ctrl"};
  std::vector<Warning> result;
  // Kinds that never came are listed too, with a count of 0.
  for (int k = 0; k < mjNWARNING; ++k) result.push_back({kKinds[k], warning_counts_[k]});
  return result;
}

// Drive joints and indices out of range are ignored. ctrl is left alone, so the servo pulls the
// joint back from the next step on; q_ is set so that position() shows the new angle at once.
void PhysicsPlant::place(std::size_t j, double q) {
  if (j >= kJoints || isDriveJoint(j)) return;
  data_->qpos[joints_[j].qpos] = q;
  data_->qvel[joints_[j].dof] = 0.0;
  q_[j] = q;
}

void PhysicsPlant::record(int every, std::size_t records) {
  // A further call drops the earlier recording and starts an empty one.
  recording_ = std::make_unique<render::StateRecording>(model_, every, records);
}

void PhysicsPlant::read() {
  for (std::size_t k = 0; k < kJoints; ++k) {
    q_[k] = isDriveJoint(k) ? start_[k] : data_->qpos[joints_[k].qpos];
  }
  // The free joint: position (3) then orientation (w, x, y, z).
  const mjtNum* p = data_->qpos;
  // Heading from the quaternion by the usual yaw formula: w = z = 0.7071 gives atan2(1, 0), a
  // quarter turn to the left.
  const double yaw =
      std::atan2(2.0 * (p[3] * p[6] + p[4] * p[5]), 1.0 - 2.0 * (p[5] * p[5] + p[6] * p[6]));
  // Adds the shortest turn from the old heading to the new yaw, so heading_ runs on past pi: from
  // 3.1 to a yaw of -3.1 it adds 0.083 and becomes 3.183. This holds as long as one step turns the
  // base by less than half a turn.
  heading_ += wrap(yaw - wrap(heading_));
  pose_.x = p[0];
  pose_.y = p[1];
  pose_.th = heading_;
}

}  // namespace plant
