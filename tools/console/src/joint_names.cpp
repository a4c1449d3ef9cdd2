/*
 * Reads a URDF file with tinyxml2 into a vector in which a joint's name stands at the index given
 * by its joint_id.
 */
#include "joint_names.h"

#include <tinyxml2.h>

#include <tabrimon/install_dirs.h>

namespace console {

std::string defaultRobotFile() { return tabrimon::dataDir() + "/models/Tabrimon.urdf"; }

std::vector<std::string> jointNames(const std::string& urdfFile) {
  tinyxml2::XMLDocument doc;
  std::vector<std::string> names;
  if (doc.LoadFile(urdfFile.c_str()) != tinyxml2::XML_SUCCESS) return names;
  const tinyxml2::XMLElement* robot = doc.FirstChildElement("robot");
  if (robot == nullptr) return names;
  for (const tinyxml2::XMLElement* joint = robot->FirstChildElement("joint"); joint != nullptr;
       joint = joint->NextSiblingElement("joint")) {
    const tinyxml2::XMLElement* id = joint->FirstChildElement("joint_id");
    const char* name = joint->Attribute("name");
    int index = -1;
    // Joints without a name or a readable integer id are passed over, not treated as errors.
    if (id == nullptr || name == nullptr || id->QueryIntAttribute("value", &index) != 0) continue;
    if (index < 0 || index > 1000) continue;
    // Ids may come in any order and with holes: ids 2 and 0 give three entries, the middle one
    // empty. The limit of 1000 above bounds the size a file can ask for, and of two joints with
    // one id the later wins.
    if (names.size() <= static_cast<std::size_t>(index)) names.resize(index + 1);
    names[static_cast<std::size_t>(index)] = name;
  }
  return names;
}

}  // namespace console
