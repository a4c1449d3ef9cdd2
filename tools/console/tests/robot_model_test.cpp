// The robot's description for the 3D view: the links in the reader's order
// placed by their joints, each shape with its size and colour (a named
// material's, an inline one, or none), and a model that cannot be read
// refused with the file and the line.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <testsupport/process.h>

#include "robot_model.h"

namespace console {
namespace {

const char* const kRobot = R"(<?xml version="1.0"?>
<robot name="arm">
  <material name="steel"><color rgba="0.5 0.5 0.6 1"/></material>
  <link name="base">
    <visual>
      <origin xyz="0 0 0.1"/>
      <geometry><box size="0.4 0.3 0.2"/></geometry>
      <material name="steel"/>
    </visual>
  </link>
  <link name="upper">
    <visual>
      <origin xyz="0 0 0.25" rpy="1.5707963267948966 0 0"/>
      <geometry><cylinder radius="0.05" length="0.5"/></geometry>
      <material name="paint"><color rgba="1 0 0 0.5"/></material>
    </visual>
  </link>
  <link name="tool">
    <visual><geometry><sphere radius="0.04"/></geometry></visual>
    <visual><geometry><mesh filename="tool.stl" scale="2 2 2"/></geometry></visual>
  </link>
  <joint name="shoulder" type="revolute">
    <joint_id value="3"/>
    <parent link="base"/><child link="upper"/>
    <origin xyz="0 0 0.2"/>
    <axis xyz="0 2 0"/>
    <limit lower="-1" upper="1" effort="10" velocity="1"/>
  </joint>
  <joint name="flange" type="fixed">
    <parent link="upper"/><child link="tool"/>
    <origin xyz="0 0 0.5"/>
  </joint>
</robot>
)";

// Returns the full path, so a call can stand directly as the argument of readRobot.
std::string write(const std::string& dir, const std::string& name, const std::string& text) {
  testsupport::writeFile(dir + "/" + name, text);
  return dir + "/" + name;
}

TEST(RobotModel, LinksJointsAndShapes) {
  const std::string dir = testsupport::tempDir("robot-model");
  nlohmann::json robot;
  ASSERT_EQ(readRobot(write(dir, "arm.urdf", kRobot), robot), "");
  EXPECT_EQ(robot["name"], "arm");
  const nlohmann::json& links = robot["links"];
  ASSERT_EQ(links.size(), 3u);

  EXPECT_EQ(links[0]["name"], "base");
  // "parent" is an index into the links array, and -1 marks the root, which has no joint in the
  // file and is given the type "free". Below, upper has parent 0 (base) and tool has parent 1
  // (upper).
  EXPECT_EQ(links[0]["parent"], -1);
  EXPECT_EQ(links[0]["joint"]["type"], "free");
  const nlohmann::json& box = links[0]["visuals"][0];
  EXPECT_EQ(box["shape"], "box");
  EXPECT_EQ(box["size"], nlohmann::json({0.4, 0.3, 0.2}));
  EXPECT_EQ(box["xyz"], nlohmann::json({0.0, 0.0, 0.1}));
  EXPECT_NEAR(box["rgba"][2].get<double>(), 0.6, 1e-6);  // the named material's

  const nlohmann::json& upper = links[1];
  EXPECT_EQ(upper["parent"], 0);
  EXPECT_EQ(upper["joint"]["name"], "shoulder");
  EXPECT_EQ(upper["joint"]["type"], "rotate");
  EXPECT_EQ(upper["joint"]["id"], 3);
  EXPECT_EQ(upper["joint"]["xyz"], nlohmann::json({0.0, 0.0, 0.2}));
  // The file says "0 2 0"; the reader hands out the axis scaled to length 1.
  EXPECT_EQ(upper["joint"]["axis"], nlohmann::json({0.0, 1.0, 0.0}));
  const nlohmann::json& cylinder = upper["visuals"][0];
  EXPECT_EQ(cylinder["shape"], "cylinder");
  // "size" holds three numbers whatever the shape, so the cylinder's unused third one is 0.
  EXPECT_EQ(cylinder["size"], nlohmann::json({0.05, 0.5, 0.0}));  // radius, length
  // The rotation is an axis followed by an angle: a roll of 1.5707963267948966 with no pitch or
  // yaw becomes the x axis and that same angle.
  EXPECT_NEAR(cylinder["rotation"][0].get<double>(), 1.0, 1e-9);  // about x
  EXPECT_NEAR(cylinder["rotation"][3].get<double>(), 1.5707963267948966, 1e-9);
  EXPECT_EQ(cylinder["rgba"], nlohmann::json({1.0, 0.0, 0.0, 0.5}));

  const nlohmann::json& tool = links[2];
  EXPECT_EQ(tool["parent"], 1);
  EXPECT_EQ(tool["joint"]["type"], "fixed");
  // A fixed joint needs no joint_id and shows -1, which cannot be mistaken for a real id, as those
  // start at 0.
  EXPECT_EQ(tool["joint"]["id"], -1);
  ASSERT_EQ(tool["visuals"].size(), 2u);
  EXPECT_EQ(tool["visuals"][0]["shape"], "sphere");
  EXPECT_EQ(tool["visuals"][0]["size"][0], 0.04);
  // Without a material the colour is null and not a default, so the user of the model can tell the
  // difference.
  EXPECT_TRUE(tool["visuals"][0]["rgba"].is_null());
  EXPECT_EQ(tool["visuals"][1]["shape"], "mesh");
  EXPECT_EQ(tool["visuals"][1]["mesh"], "tool.stl");
  testsupport::removeTree(dir);
}

TEST(RobotModel, AFileThatCannotBeReadIsRefused) {
  const std::string dir = testsupport::tempDir("robot-model");
  std::string noId = kRobot;
  // 21 is the length of the joint_id element. Its line break stays, so the lines after it keep
  // their numbers.
  noId.replace(noId.find("<joint_id value=\"3\"/>"), 21, "");
  struct Case {
    const char* name;
    std::string text;  // "" : no such file
    const char* error;
  };
  // The first 200 characters end inside the size of the base link's box, so every open element
  // lacks its end. That row expects just "line " and leaves the number to the parser.
  const Case cases[] = {
      {"none.urdf", "", "none.urdf: cannot be read"},
      {"cut.urdf", std::string(kRobot).substr(0, 200), "cut.urdf: line "},
      {"no-id.urdf", noId,
       "no-id.urdf: line 22: <joint>: a moving joint needs <joint_id value=\"0..22\"/>"},
  };
  for (const Case& c : cases) {
    const std::string path = c.text.empty() ? dir + "/" + c.name : write(dir, c.name, c.text);
    nlohmann::json robot;
    const std::string error = readRobot(path, robot);
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    // rfind from position 0 matches at the start alone: the error must begin with the full path of
    // the file.
    EXPECT_EQ(error.rfind(dir + "/" + c.name, 0), 0u) << error;
  }
  testsupport::removeTree(dir);
}

}  // namespace
}  // namespace console
