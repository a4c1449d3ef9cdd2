// The names of the robot's joint layout, for the plots of ports that carry
// it: the model file's moving joints by their <joint_id value="N"/>, entry N
// of the controller's and the plant's joint ports. The robot file is the
// installation's models/Tabrimon.urdf.
#ifndef CONSOLE_JOINT_NAMES_H
#define CONSOLE_JOINT_NAMES_H

#include <string>
#include <vector>

namespace console {

// Empty when the file cannot be read; an id that no joint carries is "".
std::vector<std::string> jointNames(const std::string& urdfFile);
std::string defaultRobotFile();

}  // namespace console

#endif
