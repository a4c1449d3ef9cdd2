# MuJoCo from Debian's libmujoco-dev. Its CMake target names an include
# folder of qhull (libqhull_r) that the packages do not install and MuJoCo's
# headers do not need: keep only the folders that exist.
find_package(mujoco REQUIRED)
get_target_property(mujoco_includes mujoco::mujoco INTERFACE_INCLUDE_DIRECTORIES)
set(mujoco_existing)
foreach(dir IN LISTS mujoco_includes)
  if(EXISTS "${dir}")
    list(APPEND mujoco_existing "${dir}")
  endif()
endforeach()
set_target_properties(mujoco::mujoco PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${mujoco_existing}")
