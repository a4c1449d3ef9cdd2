# omniORB from the system, and a helper that compiles IDL files with omniidl.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OMNIORB REQUIRED IMPORTED_TARGET omniORB4 omniDynamic4 omniCOS4)
find_program(OMNIIDL omniidl REQUIRED)

add_library(omniorb INTERFACE)
target_link_libraries(omniorb INTERFACE PkgConfig::OMNIORB)
target_compile_definitions(omniorb INTERFACE OMNIORB4)

set(OMNIORB_IDL_DIR /usr/share/idl/omniORB CACHE PATH "Folder of omniORB's own IDL files (orb.idl)")

# tabrimon_idl(<out-var> OUTPUT_DIR <dir> INCLUDES <dirs...> IDLS <files...>)
# Runs omniidl -bcxx for each file into OUTPUT_DIR and returns the generated
# sources in <out-var>. Headers are named <name>.hh.
function(tabrimon_idl out)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "INCLUDES;IDLS" ${ARGN})
  file(MAKE_DIRECTORY ${ARG_OUTPUT_DIR})
  set(incs -I${OMNIORB_IDL_DIR})
  foreach(d ${ARG_INCLUDES})
    list(APPEND incs -I${d})
  endforeach()
  set(srcs)
  foreach(idl ${ARG_IDLS})
    get_filename_component(name ${idl} NAME_WE)
    get_filename_component(abs ${idl} ABSOLUTE)
    set(gen ${ARG_OUTPUT_DIR}/${name}.hh ${ARG_OUTPUT_DIR}/${name}SK.cc ${ARG_OUTPUT_DIR}/${name}DynSK.cc)
    add_custom_command(
      OUTPUT ${gen}
      COMMAND ${OMNIIDL} -bcxx -Wba -Wbh=.hh -Wbs=SK.cc -Wbd=DynSK.cc ${incs} ${abs}
      WORKING_DIRECTORY ${ARG_OUTPUT_DIR}
      DEPENDS ${abs} ${ARG_IDLS}
      COMMENT "omniidl ${name}.idl"
      VERBATIM)
    list(APPEND srcs ${ARG_OUTPUT_DIR}/${name}SK.cc ${ARG_OUTPUT_DIR}/${name}DynSK.cc)
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()
