// Reading a robot model from URDF. The file goes through urdfdom, the URDF
// parser, and through tinyxml2 beside it for what urdfdom does not keep: the
// line of each element, the order of the joints in the file, and the joint
// ids. URDF has no joint ids, so each moving joint (revolute, continuous,
// prismatic) carries one in a child element that URDF tools ignore:
//
//   <joint name="r_elbow" type="revolute">
//     <joint_id value="5"/>
//     ...
//   </joint>
//
// The ids are those of the controller's joint layout, 0 to kMaxJointId, each
// used once; a fixed joint carries none. The root link becomes the body's
// free joint; every other link is attached by the joint whose child it is.
// The model's links are the root first, then depth first, the children of a
// link in the order of their joints in the file.
//
// Errors name the line and the element or attribute, for example
// "line 12: <joint>: a moving joint needs <joint_id value=\"0..22\"/>", and
// never quote the file's text: a name, a value or a line of it.
#ifndef MODEL_LOADER_URDF_READER_H
#define MODEL_LOADER_URDF_READER_H

#include <string>

#include "Model.h"

namespace modelloader {

// The highest joint id: the joint layout has 23 joints, 0 to 22.
constexpr int kMaxJointId = 22;

// Reads the URDF text into model; returns "" on success, else what is wrong.
// When urdfdom refuses a file for a reason of its own, its messages (which
// may quote the file) go to parserLog, and the result says so without them.
std::string readUrdf(const std::string& text, Model& model, std::string& parserLog);

}  // namespace modelloader

#endif
