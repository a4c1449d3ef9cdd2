// The robot as the page's 3D view draws it: the model file read by the
// model loader's URDF reader (the same checks, the same errors at their
// lines) and turned into a small JSON description,
//
//   {"name": "...", "file": "...", "links": [
//     {"name": "...", "parent": -1 | index,
//      "joint": {"name", "type": "free|fixed|rotate|slide", "id": N | -1,
//                "xyz": [3], "rotation": [axis x y z, angle], "axis": [3]},
//      "visuals": [{"shape": "box|cylinder|sphere|mesh", "size": [3],
//                   "xyz": [3], "rotation": [4], "rgba": [4] | null}]}]}
//
// the links in the reader's order (the root first, each after its parent),
// lengths in metres and angles in radians as the file gives them. The
// joints' ids are entries of the controller's and the plant's joint ports.
#ifndef CONSOLE_ROBOT_MODEL_H
#define CONSOLE_ROBOT_MODEL_H

#include <string>

#include <nlohmann/json.hpp>

namespace console {

// The largest model file read (the loader's own limit).
constexpr std::size_t kMaxModelBytes = 4 << 20;

// Reads the URDF file; "" on success with the description in out, else
// what is wrong ("FILE: line N: ...").
std::string readRobot(const std::string& file, nlohmann::json& out);

}  // namespace console

#endif
