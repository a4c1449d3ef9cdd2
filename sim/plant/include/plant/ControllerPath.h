// The controller as plant-sim and the player name it: an instance name,
// looked up under this host's context ("<host>.host_cxt/<name>.rtc"), a
// naming path with a '/', or a whole path "/<host:port>/..." that brings its
// own naming service.
#ifndef PLANT_CONTROLLER_PATH_H
#define PLANT_CONTROLLER_PATH_H

#include <string>

#include <peer/rtpath.h>

namespace plant {

// The whole path "/<naming>/<name path>" of the controller.
inline std::string controllerPath(const std::string& naming, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return "/" + naming + "/" + peer::hostContextPath(name);
}

}  // namespace plant

#endif
