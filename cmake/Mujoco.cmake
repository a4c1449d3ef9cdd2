# MuJoCo from Debian's libmujoco-dev. Its CMake package names an include
# folder of qhull that the package does not need and does not install, so
# the library is found directly and given a target of ours.
if(NOT TARGET tabrimon::mujoco)
  find_path(MUJOCO_INCLUDE_DIR mujoco/mujoco.h REQUIRED)
  find_library(MUJOCO_LIBRARY mujoco REQUIRED)
  add_library(tabrimon::mujoco INTERFACE IMPORTED)
  set_target_properties(tabrimon::mujoco PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${MUJOCO_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${MUJOCO_LIBRARY}")
endif()
