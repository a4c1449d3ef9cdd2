// Reading URDF into the model the loader serves: the robot's own URDF, what
// a small robot yields as BodyInfo records, and a table of broken files,
// each refused with the file, the line and what is wrong.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "BodyInfoImpl.h"
#include "ModelSource.h"
#include "UrdfReader.h"
#include "testsupport/process.h"

namespace modelloader {
namespace {

// Checks the path from URDF text to the records that are served: readUrdf fills a Model and
// returns an error text, empty on success, and linkInfoOf turns that Model into a
// LinkInfoSequence. One group of tests reads the robot's own file, first as plain XML and then
// through the reader, so that joint order, ids and physical values are pinned independently of
// each other. The others use two small robots held as strings, one for the full conversion and one
// that is edited in a single place per case. The broken cases go through ModelSource and a real
// file, because that is where the path is put in front of the error.
const double kPi = std::acos(-1.0);
// MODELS_DIR has to expand to a string literal, since it is joined to the file name by literal
// concatenation.
const std::string kRobot = MODELS_DIR "/Tabrimon.urdf";

// The joint layout: the name of the joint of each id.
const char* const kLayout[23] = {
    "torso_lower_pitch", "torso_upper_pitch", "r_shoulder_pitch", "r_shoulder_roll",
    "r_shoulder_yaw",    "r_elbow_pitch",     "r_wrist_yaw",      "r_wrist_pitch",
    "r_wrist_roll",      "r_gripper",         "l_shoulder_pitch", "l_shoulder_roll",
    "l_shoulder_yaw",    "l_elbow_pitch",     "l_wrist_yaw",      "l_wrist_pitch",
    "l_wrist_roll",      "head_pan",          "wheel_front_left", "wheel_front_right",
    "wheel_rear_left",   "wheel_rear_right",  "head_tilt"};

// Walks the raw XML instead of using readUrdf, so a fault in the reader cannot hide one in the
// file. The counter next is both the expected id and the index into kLayout; it moves on only for
// joints that are not fixed, so fixed joints may stand anywhere between the moving ones.
TEST(RobotUrdf, HasTheMovingJointsOfTheLayoutInOrderWithTheirIds) {
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.LoadFile(kRobot.c_str()), tinyxml2::XML_SUCCESS);
  int next = 0;
  for (const tinyxml2::XMLElement* joint = doc.RootElement()->FirstChildElement("joint");
       joint != nullptr; joint = joint->NextSiblingElement("joint")) {
    const std::string type = joint->Attribute("type");
    const tinyxml2::XMLElement* id = joint->FirstChildElement("joint_id");
    if (type == "fixed") {
      // A fixed joint must carry no joint_id at all; the reader refuses a file that gives it one.
      EXPECT_EQ(id, nullptr) << joint->Attribute("name");
      continue;
    }
    // Has to come before kLayout[next] is read: a 24th moving joint would index past the end of
    // the table. ASSERT leaves the test here, where EXPECT would carry on.
    ASSERT_LT(next, 23) << joint->Attribute("name");
    ASSERT_NE(id, nullptr) << joint->Attribute("name");
    EXPECT_STREQ(joint->Attribute("name"), kLayout[next]);
    // The default of -1 stands in for a missing or non-integer value attribute. As next starts at
    // 0 and only grows, -1 can never match, so such a joint fails here.
    EXPECT_EQ(id->IntAttribute("value", -1), next) << joint->Attribute("name");
    // The wheels, ids 18 to 21, turn without end and so must be continuous; for example
    // wheel_rear_right at 21 is continuous, while head_tilt at 22 is revolute again.
    EXPECT_EQ(type, next >= 18 && next <= 21 ? "continuous" : "revolute") << kLayout[next];
    ++next;
  }
  // The check inside the loop catches too many joints; this one catches too few, down to a file
  // with no joints at all.
  EXPECT_EQ(next, 23);
}

// Uses EXPECT and not ASSERT because an ASSERT needs a function that returns void. After a failed
// read it therefore still returns a sequence, and the callers check its length before they rely on
// it.
OpenHRP::LinkInfoSequence robotLinks() {
  Model model;
  std::string log;
  EXPECT_EQ(readUrdf(testsupport::readFile(kRobot), model, log), "") << log;
  EXPECT_EQ(model.name, "Tabrimon");
  return linkInfoOf(model);
}

// Linear search by exact name; the first match wins and null means there is none. The pointer
// refers into links, so the sequence must outlive it and must not be resized while the pointer is
// in use.
const OpenHRP::LinkInfo* find(const OpenHRP::LinkInfoSequence& links, const std::string& name) {
  for (CORBA::ULong i = 0; i < links.length(); ++i) {
    if (name == links[i].name.in()) return &links[i];
  }
  return nullptr;
}

TEST(RobotUrdf, BodyInfoAgreesWithTheFile) {
  const OpenHRP::LinkInfoSequence links = robotLinks();
  // In a tree every link but the root hangs on one joint: 23 moving joints, the 2 fixed ones of
  // l_hand and camera_link, and the root make 26.
  ASSERT_EQ(links.length(), 26u);
  EXPECT_STREQ(links[0].name.in(), "base_link");
  EXPECT_STREQ(links[0].jointType.in(), "free");
  EXPECT_STREQ(links[1].name.in(), "torso_lower_pitch");  // the first joint of the file

  // Values as the file gives them; a limit of 0 entries is none.
  struct Row {
    const char* name;
    // Null marks the root, whose parentIndex has to be -1.
    const char* parent;
    const char* type;
    // -1 for links without a joint id, which are the root and those on fixed joints.
    int id;
    std::array<double, 3> axis;
    std::array<double, 3> translation;
    // Either empty or exactly two numbers; the length checks below use size() / 2 as the expected
    // number of limit entries.
    std::vector<double> range;  // lower, upper
    // 0 means that no velocity limit is expected, not a limit of zero; the reader refuses a file
    // whose limit velocity is 0.
    double velocity;
    double mass;
    std::array<double, 3> com;
    std::array<double, 3> moments;  // ixx, iyy, izz
  };
  // clang-format off
  const Row rows[] = {
      {"base_link", nullptr, "free", -1, {{0, 0, 0}}, {{0, 0, 0}}, {}, 0,
       40.0, {{0, 0, 0.1}}, {{1.04, 1.41, 2.03}}},
      {"torso_lower_pitch", "base_link", "rotate", 0, {{0, 1, 0}}, {{0, 0, 0.2}}, {-0.5, 0.5}, 1.5,
       8.0, {{0, 0, 0.15}}, {{0.08, 0.08, 0.03}}},
      {"r_elbow_pitch", "r_shoulder_yaw", "rotate", 5, {{0, 1, 0}}, {{0, 0, -0.16}}, {-2.4, 0.5}, 3.0,
       1.0, {{0, 0, -0.05}}, {{0.0025, 0.0025, 0.0008}}},
      {"wheel_front_left", "base_link", "rotate", 18, {{0, 1, 0}}, {{0.22, 0.24, 0}}, {}, 20,
       2.0, {{0, 0, 0}}, {{0.0054, 0.01, 0.0054}}},
      {"head_tilt", "head_pan", "rotate", 22, {{0, 1, 0}}, {{0, 0, 0.08}}, {-0.8, 1.0}, 3.0,
       1.2, {{0.03, 0, 0.05}}, {{0.004, 0.003, 0.004}}},
      {"l_hand", "l_wrist_roll", "fixed", -1, {{0, 0, 0}}, {{0, 0, -0.06}}, {}, 0,
       0.3, {{0, 0, -0.03}}, {{0.0002, 0.0002, 0.0001}}},
      {"camera_link", "head_tilt", "fixed", -1, {{0, 0, 0}}, {{0.105, 0, 0.06}}, {}, 0,
       0.05, {{0, 0, 0}}, {{1.9e-5, 7.5e-6, 1.9e-5}}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const OpenHRP::LinkInfo* link = find(links, row.name);
    // Stops the test when the name is not found, since everything below dereferences link.
    ASSERT_NE(link, nullptr);
    if (row.parent == nullptr) {
      EXPECT_EQ(link->parentIndex, -1);
    } else {
      // Checked before the cast to an unsigned index: -1 would turn into a huge number and read
      // far outside the sequence.
      ASSERT_GE(link->parentIndex, 0);
      // The parent is compared by name, so these rows do not depend on the position each link gets
      // in the sequence.
      EXPECT_STREQ(links[static_cast<CORBA::ULong>(link->parentIndex)].name.in(), row.parent);
    }
    EXPECT_STREQ(link->jointType.in(), row.type);
    EXPECT_EQ(link->jointId, row.id);
    for (int k = 0; k < 3; ++k) {
      // Exact comparison is meant here: the literal in the table and the text in the file read as
      // the same double, so any arithmetic that shifts a value on its way shows up.
      EXPECT_EQ(link->jointAxis[k], row.axis[k]) << k;
      EXPECT_EQ(link->translation[k], row.translation[k]) << k;
      EXPECT_EQ(link->centerOfMass[k], row.com[k]) << k;
      // The inertia is a 3x3 matrix stored row by row, so k * 4 picks entries 0, 4 and 8, the
      // diagonal.
      EXPECT_EQ(link->inertia[k * 4], row.moments[k]) << k;
    }
    // Entry 3 is the angle of an axis-angle rotation; 0 says that the joints of these rows do not
    // turn their link's frame.
    EXPECT_EQ(link->rotation[3], 0.0);
    // A pair gives 2 / 2 = 1 entry and an empty range gives 0, as for wheel_front_left, which has
    // a velocity limit but no position limits. ASSERT protects the reads of entry 0 that follow.
    ASSERT_EQ(link->llimit.length(), row.range.size() / 2);
    ASSERT_EQ(link->ulimit.length(), row.range.size() / 2);
    if (!row.range.empty()) {
      EXPECT_EQ(link->llimit[0], row.range[0]);
      EXPECT_EQ(link->ulimit[0], row.range[1]);
    }
    ASSERT_EQ(link->uvlimit.length(), row.velocity > 0 ? 1u : 0u);
    if (row.velocity > 0) {
      EXPECT_EQ(link->uvlimit[0], row.velocity);
    }
    EXPECT_EQ(link->mass, row.mass);
  }
}

// Leading principal minors of a symmetric matrix, row by row.
std::array<double, 3> minors(const double m[9]) {
  // The third value is the full determinant, expanded along the first row. For the diagonal matrix
  // 0.02, 0.01, 0.015 the minors are 0.02, 0.0002 and 0.000003.
  return {{m[0], m[0] * m[4] - m[1] * m[3],
           m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6])}};
}

// Unlike the table test above, this one covers each link of the robot and asks whether its numbers
// are physically possible, not whether they have a given value.
TEST(RobotUrdf, EveryLinkHasASoundMassAndInertia) {
  const OpenHRP::LinkInfoSequence links = robotLinks();
  // Without this an empty sequence would skip the loop and let the test pass with nothing checked.
  ASSERT_GT(links.length(), 0u);
  for (CORBA::ULong i = 0; i < links.length(); ++i) {
    const OpenHRP::LinkInfo& link = links[i];
    SCOPED_TRACE(link.name.in());
    EXPECT_GT(link.mass, 0.0);
    const double* inertia = link.inertia;
    // Symmetry is checked first because the minor test that follows is a criterion for symmetric
    // matrices. The comparison is exact: entry 1 must equal entry 3 bit for bit, and likewise 2
    // and 6, 5 and 7.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(inertia[r * 3 + c], inertia[c * 3 + r]);
    // Positive definite: every leading minor above 0 (Sylvester).
    for (double minor : minors(inertia)) EXPECT_GT(minor, 0.0);
    // The triangle inequality of the principal moments holds exactly when
    // the second-moment matrix trace/2 - I of the mass is positive
    // semi-definite: its diagonal entries and principal minors not negative.
    const double half = (inertia[0] + inertia[4] + inertia[8]) / 2;
    double second[9];
    // Builds trace/2 on the diagonal minus the inertia. Moments 1, 1, 3 give half = 2.5 and a
    // diagonal of 1.5, 1.5, -0.5; the negative entry shows that 3 exceeds 1 + 1.
    for (int k = 0; k < 9; ++k) second[k] = (k % 4 == 0 ? half : 0.0) - inertia[k];
    // A flat body lies right on the boundary: moments 1, 1, 2 give a diagonal of 1, 1, 0, and
    // rounding may push that zero slightly below. The slack scales with the moments, so light and
    // heavy links are judged alike.
    const double slack = 1e-12 * half;
    for (int k : {0, 4, 8}) EXPECT_GE(second[k], -slack);
    // Semi-definite needs all principal minors, not just the leading ones: the diagonal 0, 0, -1
    // has leading minors of 0 throughout and still fails. The pairs visited are (0,1), (1,2) and
    // (2,0).
    for (int a = 0; a < 3; ++a) {
      const int b = (a + 1) % 3;
      EXPECT_GE(second[a * 4] * second[b * 4] - second[a * 3 + b] * second[b * 3 + a],
                -slack * half);
    }
    // A 3x3 determinant is a product of three moments, hence the slack times half twice; the 2x2
    // minors above take it once.
    EXPECT_GE(minors(second)[2], -slack * half * half);
  }
}

// A base with an arm joint, a wheel, a slide on the arm and a fixed tip.
const char kArm[] = R"(<?xml version="1.0"?>
<robot name="arm">
  <link name="base">
    <inertial>
      <origin xyz="0 0 0.1"/>
      <mass value="4"/>
      <inertia ixx="0.1" ixy="0.01" ixz="0" iyy="0.2" iyz="0" izz="0.25"/>
    </inertial>
  </link>
  <link name="upper">
    <inertial>
      <origin xyz="0 0 -0.1" rpy="0 0 1.5707963267948966"/>
      <mass value="1.5"/>
      <inertia ixx="0.01" ixy="0" ixz="0" iyy="0.02" iyz="0" izz="0.015"/>
    </inertial>
  </link>
  <link name="wheel"/>
  <link name="slider"/>
  <link name="tip"/>
  <joint name="shoulder" type="revolute">
    <joint_id value="4"/>
    <parent link="base"/>
    <child link="upper"/>
    <origin xyz="0.1 -0.2 0.3" rpy="0 0 1.5707963267948966"/>
    <axis xyz="0 2 0"/>
    <limit lower="-1.5" upper="2" effort="30" velocity="3"/>
  </joint>
  <joint name="drive" type="continuous">
    <joint_id value="18"/>
    <parent link="base"/>
    <child link="wheel"/>
    <axis xyz="0 1 0"/>
    <limit effort="5" velocity="20"/>
  </joint>
  <joint name="lift" type="prismatic">
    <joint_id value="0"/>
    <parent link="upper"/>
    <child link="slider"/>
    <axis xyz="0 0 1"/>
    <limit lower="0" upper="0.2" effort="100" velocity="0.5"/>
  </joint>
  <joint name="mount" type="fixed">
    <parent link="slider"/>
    <child link="tip"/>
    <origin xyz="0 0 0.05"/>
  </joint>
</robot>
)";

// Only for texts whose robot is named "arm", as the name is checked here too.
OpenHRP::LinkInfoSequence linksOf(const std::string& text) {
  Model model;
  std::string log;
  const std::string error = readUrdf(text, model, log);
  EXPECT_EQ(error, "");
  EXPECT_EQ(model.name, "arm");
  return linkInfoOf(model);
}

TEST(Urdf, GivesLinksDepthFirstWithTheirJointsAndMasses) {
  const OpenHRP::LinkInfoSequence links = linksOf(kArm);
  struct Row {
    const char* name;
    // Index into the returned sequence, which is also the index into rows, since both are compared
    // in step.
    int parent;
    const char* type;
    int id;
    std::array<double, 3> axis;
    std::array<double, 3> translation;
    int limits;  // entries in llimit/ulimit
    double lower, upper, velocity;
  };
  const Row rows[] = {
      {"base", -1, "free", -1, {{0, 0, 0}}, {{0, 0, 0}}, 0, 0, 0, 0},
      {"upper", 0, "rotate", 4, {{0, 1, 0}}, {{0.1, -0.2, 0.3}}, 1, -1.5, 2, 3},
      {"slider", 1, "slide", 0, {{0, 0, 1}}, {{0, 0, 0}}, 1, 0, 0.2, 0.5},
      {"tip", 2, "fixed", -1, {{0, 0, 0}}, {{0, 0, 0.05}}, 0, 0, 0, 0},
      {"wheel", 0, "rotate", 18, {{0, 1, 0}}, {{0, 0, 0}}, 0, 0, 0, 20},
  };
  // Must hold before the loop, which indexes links with the row number.
  ASSERT_EQ(links.length(), 5u);
  for (CORBA::ULong i = 0; i < 5; ++i) {
    const Row& row = rows[i];
    const OpenHRP::LinkInfo& link = links[i];
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(link.name.in(), row.name);
    EXPECT_EQ(link.parentIndex, row.parent);
    EXPECT_STREQ(link.jointType.in(), row.type);
    EXPECT_EQ(link.jointId, row.id);
    for (int k = 0; k < 3; ++k) {
      // Allows a few units in the last place because the axis is scaled to unit length: the
      // shoulder's "0 2 0" has to arrive as 0, 1, 0.
      EXPECT_DOUBLE_EQ(link.jointAxis[k], row.axis[k]);
      EXPECT_DOUBLE_EQ(link.translation[k], row.translation[k]);
    }
    ASSERT_EQ(link.llimit.length(), static_cast<CORBA::ULong>(row.limits));
    ASSERT_EQ(link.ulimit.length(), static_cast<CORBA::ULong>(row.limits));
    if (row.limits > 0) {
      EXPECT_EQ(link.llimit[0], row.lower);
      EXPECT_EQ(link.ulimit[0], row.upper);
    }
    ASSERT_EQ(link.uvlimit.length(), row.velocity > 0 ? 1u : 0u);
    if (row.velocity > 0) {
      EXPECT_EQ(link.uvlimit[0], row.velocity);
      // The file gives a single speed, and it limits both directions: 3 for the shoulder becomes
      // the range -3 to 3.
      EXPECT_EQ(link.lvlimit[0], -row.velocity);
    }
  }
  // Children in the order of their joints in the file.
  ASSERT_EQ(links[0].childIndices.length(), 2u);
  // Depth first, the whole branch of "upper" comes before the next child: upper, slider and tip
  // take 1 to 3, which leaves 4 for the wheel although its joint is second in the file.
  EXPECT_EQ(links[0].childIndices[0], 1);
  EXPECT_EQ(links[0].childIndices[1], 4);

  // The joint's rotation as axis and angle: a quarter turn about z.
  EXPECT_NEAR(links[1].rotation[2], 1.0, 1e-12);
  EXPECT_NEAR(links[1].rotation[3], kPi / 2, 1e-12);
  EXPECT_EQ(links[0].rotation[3], 0.0);

  // Mass properties in the link's frame: the inertial frame of "upper" is a
  // quarter turn about z, which swaps its x and y moments.
  EXPECT_EQ(links[0].mass, 4.0);
  EXPECT_EQ(links[0].centerOfMass[2], 0.1);
  // The file gives ixy once; it has to appear on both sides of the diagonal, in entries 1 and 3.
  EXPECT_EQ(links[0].inertia[1], 0.01);
  EXPECT_EQ(links[0].inertia[3], 0.01);
  EXPECT_EQ(links[1].mass, 1.5);
  // The centre of mass lies on the z axis and is given in the link's frame, so the turn of the
  // inertial frame leaves it alone.
  EXPECT_EQ(links[1].centerOfMass[2], -0.1);
  const double swapped[9] = {0.02, 0, 0, 0, 0.01, 0, 0, 0, 0.015};
  // Not exact, because the rounded quarter turn has a cosine near 6e-17 rather than 0, which
  // leaves traces in the rotated matrix.
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(links[1].inertia[k], swapped[k], 1e-15) << k;
  // Leaving out the inertial element is allowed and gives mass 0, whereas a mass written as 0 is
  // refused, as the table of broken files shows.
  EXPECT_EQ(links[4].mass, 0.0);  // no <inertial>
}

// The small robot below, changed in one place per row: its lines are
// numbered as they stand here.
const char kTwoLinks[] =
    "<robot name=\"r\">\n"                                                 // 1
    "  <link name=\"a\"/>\n"                                               // 2
    "  <link name=\"b\"/>\n"                                               // 3
    "  <joint name=\"j\" type=\"revolute\">\n"                             // 4
    "    <joint_id value=\"3\"/>\n"                                        // 5
    "    <parent link=\"a\"/><child link=\"b\"/>\n"                        // 6
    "    <limit lower=\"-1\" upper=\"1\" effort=\"1\" velocity=\"1\"/>\n"  // 7
    "  </joint>\n"                                                         // 8
    "</robot>\n";                                                          // 9

std::string inertial(const std::string& mass, const std::string& moments) {
  return "<link name=\"b\"><inertial><mass value=\"" + mass + "\"/><inertia " + moments +
         "/></inertial></link>";
}

// Numbers at either end of the double range: a denormal is a finite number
// like any other, an axis is made a unit vector whatever its length, and only
// an axis that is zero (or rounds to zero as it is read) is refused.
TEST(Urdf, NumbersAtTheEndsOfTheRangeKeepTheirMeaning) {
  struct Row {
    const char* name;
    const char* origin;
    const char* axis;
    std::array<double, 3> unit;
    double x;  // the joint origin's first coordinate
    // Empty when the file must be accepted; otherwise the whole message, and unit and x are not
    // looked at.
    const char* error;
  };
  // Each component of a unit vector with two equal parts, about 0.7071. Squaring 1e200 overflows
  // and squaring 1e-200 gives 0, so a length taken from plain squares would fail both of those
  // rows.
  const double h = std::sqrt(0.5);
  const Row rows[] = {
      {"huge axis", "0 0 0", "1e200 1e200 0", {{h, h, 0}}, 0, ""},
      {"tiny axis", "0 0 0", "1e-200 0 -1e-200", {{h, 0, -h}}, 0, ""},
      {"denormal axis", "0 0 0", "0 4.9e-324 0", {{0, 1, 0}}, 0, ""},
      {"denormal origin", "1e-310 0 0", "0 0 1", {{0, 0, 1}}, 1e-310, ""},
      {"axis below every denormal",
       "0 0 0",
       "1e-400 0 0",
       {},
       0,
       "line 4: <joint>: a moving joint needs a non-zero <axis xyz>"},
      {"origin beyond the largest double",
       "1e309 0 0",
       "0 0 1",
       {},
       0,
       "line 6: <origin xyz> needs 3 finite numbers"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = kTwoLinks;
    const std::string element =
        std::string("<origin xyz=\"") + row.origin + "\"/><axis xyz=\"" + row.axis + "\"/>";
    text.replace(text.find("<parent"), 0, element);
    Model model;
    std::string log;
    ASSERT_EQ(readUrdf(text, model, log), row.error) << log;
    // A refused row is done once its message matches; the model is read only after a success.
    if (*row.error != '\0') continue;
    const LinkSpec& b = model.links[1];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.axis[k], row.unit[k], 1e-15) << k;
    // Exact, so that 1e-310 is neither flushed to zero nor rounded on its way through.
    EXPECT_EQ(b.translation[0], row.x);
  }
}

TEST(Urdf, BrokenFilesAreRefusedWithTheirLineAndWhatIsWrong) {
  const std::string dir = testsupport::tempDir("urdf");
  std::vector<std::string> missing;
  // Reads are made through a source that is given the temporary directory, and missing has to stay
  // empty before the cases mean anything.
  const ModelSource source({dir}, missing);
  ASSERT_TRUE(missing.empty());

  struct Row {
    const char* name;
    std::string from;  // empty: `to` is the whole file
    std::string to;
    // The message without the leading path, which the comparison at the end of the loop adds.
    std::string error;
  };
  // A valid inertia with three equal moments, so the row that uses it can fail only on its mass.
  const std::string ok = "ixx=\"1\" ixy=\"0\" ixz=\"0\" iyy=\"1\" iyz=\"0\" izz=\"1\"";
  const Row rows[] = {
      {"empty file", "", "", "line 0: malformed XML (XML_ERROR_EMPTY_DOCUMENT)"},
      {"plain text", "", "API_TOKEN=hunter2\n", "line 1: malformed XML (XML_ERROR_PARSING_TEXT)"},
      {"no element", "", "<!-- hunter2 -->\n", "no XML element"},
      {"malformed XML", "</joint>", "</jiont>",
       "line 4: malformed XML (XML_ERROR_MISMATCHED_ELEMENT)"},
      {"not a robot", "", "<model name=\"hunter2\"/>\n", "line 1: the root element is not <robot>"},
      {"refused by the URDF parser", "<robot name=\"r\">", "<robot name=\"r\" version=\"2.0\">",
       "the URDF parser refused the file (its reasons are in the model loader's log)"},
      {"robot without a name", "<robot name=\"r\">", "<robot>", "line 1: <robot name> is missing"},
      {"no links", "", "<robot name=\"r\"/>", "line 1: <robot> has no <link>"},
      {"link name twice", "<link name=\"b\"/>", "<link name=\"a\"/>",
       "line 3: <link name> is that of the <link> on line 2"},
      {"unknown joint type", "type=\"revolute\"", "type=\"hinge\"",
       "line 4: <joint type> must be revolute, continuous, prismatic or fixed"},
      {"unknown parent", "<parent link=\"a\"/>", "<parent link=\"x\"/>",
       "line 6: <parent link> names no <link> of the robot"},
      {"unknown child", "<child link=\"b\"/>", "<child link=\"x\"/>",
       "line 6: <child link> names no <link> of the robot"},
      {"second root", "<link name=\"b\"/>", "<link name=\"b\"/><link name=\"c\"/>",
       "line 3: <link> is a second root (the first is the <link> on line 2): every link but one "
       "needs a parent joint"},
      {"loop", "</joint>\n",
       "</joint>\n<joint name=\"k\" type=\"fixed\"><parent link=\"b\"/><child "
       "link=\"a\"/></joint>\n",
       "line 1: <robot>: its joints form a loop, no link is the root"},
      {"two parents", "</joint>\n",
       "</joint>\n<joint name=\"k\" type=\"fixed\"><parent link=\"a\"/><child "
       "link=\"b\"/></joint>\n",
       "line 9: <child link> is the child of the <joint> on line 4 already"},
      {"missing joint_id", "<joint_id value=\"3\"/>", "",
       "line 4: <joint>: a moving joint needs <joint_id value=\"0..22\"/>"},
      {"joint_id out of range", "value=\"3\"", "value=\"23\"",
       "line 5: <joint_id value> must be a whole number from 0 to 22"},
      {"joint_id not whole", "value=\"3\"", "value=\"2.5\"",
       "line 5: <joint_id value> must be a whole number from 0 to 22"},
      {"joint_id twice", "<joint_id value=\"3\"/>",
       "<joint_id value=\"3\"/><joint_id value=\"4\"/>",
       "line 5: <joint_id> given twice in one <joint>"},
      {"duplicate joint_id", "</joint>\n",
       "</joint>\n<link name=\"c\"/><joint name=\"k\" type=\"continuous\"><joint_id value=\"3\"/>"
       "<parent link=\"b\"/><child link=\"c\"/></joint>\n",
       "line 9: <joint_id> 3 is taken by the <joint> on line 4"},
      {"joint_id on a fixed joint", "type=\"revolute\"", "type=\"fixed\"",
       "line 5: <joint_id>: a fixed joint has no joint id"},
      {"revolute without limit",
       "    <limit lower=\"-1\" upper=\"1\" effort=\"1\" velocity=\"1\"/>\n", "",
       "line 4: a revolute <joint> needs <limit effort velocity>"},
      {"limit not a number", "lower=\"-1\"", "lower=\"-1rad\"",
       "line 7: <limit lower> needs 1 finite number"},
      {"limit without velocity", " velocity=\"1\"", "", "line 7: <limit velocity> is missing"},
      {"limits upside down", "lower=\"-1\"", "lower=\"2\"",
       "line 7: <limit lower> is above <limit upper>"},
      {"no speed", "velocity=\"1\"", "velocity=\"0\"", "line 7: <limit velocity> must be above 0"},
      {"origin not a vector", "<parent", "<origin xyz=\"1 2\"/><parent",
       "line 6: <origin xyz> needs 3 finite numbers"},
      {"zero axis", "<parent", "<axis xyz=\"0 0 0\"/><parent",
       "line 4: <joint>: a moving joint needs a non-zero <axis xyz>"},
      {"mass zero", "<link name=\"b\"/>", inertial("0", ok),
       "line 3: <mass value> must be above 0"},
      {"inertia not a number", "<link name=\"b\"/>",
       inertial("1", "ixx=\"nan\" ixy=\"0\" ixz=\"0\" iyy=\"1\" iyz=\"0\" izz=\"1\""),
       "line 3: <inertia ixx> needs 1 finite number"},
      {"inertia incomplete", "<link name=\"b\"/>", inertial("1", "ixx=\"1\" iyy=\"1\" izz=\"1\""),
       "line 3: <inertia ixy> is missing"},
      {"inertia not positive definite", "<link name=\"b\"/>",
       inertial("1", "ixx=\"1\" ixy=\"0\" ixz=\"0\" iyy=\"1\" iyz=\"0\" izz=\"-1\""),
       "line 3: <inertia> is not positive definite (principal moments -1, 1, 1 kg m^2)"},
      {"inertia breaks the triangle inequality", "<link name=\"b\"/>",
       inertial("1", "ixx=\"1\" ixy=\"0\" ixz=\"0\" iyy=\"1\" iyz=\"0\" izz=\"3\""),
       "line 3: <inertia> breaks the triangle inequality, the largest of its principal moments 1, "
       "1, 3 kg m^2 exceeds the sum of the other two"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = row.to;
    if (!row.from.empty()) {
      text = kTwoLinks;
      const size_t at = text.find(row.from);
      // Fails a row whose search text no longer occurs in kTwoLinks, which would otherwise go on
      // to replace at an invalid position. Only the first occurrence is changed.
      ASSERT_NE(at, std::string::npos);
      text.replace(at, row.from.size(), row.to);
    }
    const std::string path = dir + "/robot.urdf";
    testsupport::writeFile(path, text);
    // A new model and log for each row, so nothing from an earlier case can leak into the next;
    // the file itself is overwritten at the same path.
    Model model;
    std::string log;
    // The source is asked by file URL, but the message must start with the plain path, followed by
    // a colon and the reason.
    EXPECT_EQ(source.read("file://" + path, model, log), path + ": " + row.error);
  }
  testsupport::removeTree(dir);
}

}  // namespace
}  // namespace modelloader
