# Where an installation puts things, and the helpers every area uses in the
# install block at the end of its build file. An installed tree is
# relocatable: programs find the libraries through run paths relative to
# themselves ($ORIGIN), and their data relative to their own folder (see
# the generated header tabrimon/install_dirs.h).
#
# Install components: "runtime" (programs, libraries, the module, data, man
# pages) and "dev" (headers, IDL, pkg-config files, rtm-config); they become
# the two Debian packages (cmake/Packaging.cmake).

# Literal folders, not GNUInstallDirs' multiarch ones: the pkg-config files
# and rtm-config find the libraries in <prefix>/lib.
set(TABRIMON_BINDIR bin)
set(TABRIMON_LIBDIR lib)
set(TABRIMON_INCLUDEDIR include)
set(TABRIMON_MODULEDIR lib/tabrimon/modules)
set(TABRIMON_DATADIR share/tabrimon)
set(TABRIMON_MANDIR share/man/man1)

set(TABRIMON_RPATH_PROGRAM "$ORIGIN/../${TABRIMON_LIBDIR}")
set(TABRIMON_RPATH_LIBRARY "$ORIGIN")
set(TABRIMON_RPATH_MODULE "$ORIGIN/../..")

# The project's version, for every program's --version.
add_library(tabrimon_version INTERFACE)
target_compile_definitions(tabrimon_version INTERFACE TABRIMON_VERSION="${PROJECT_VERSION}")

# tabrimon/install_dirs.h: an installation's folders relative to its
# programs' folder, and the source tree for programs run from the build.
set(TABRIMON_GEN_INCLUDE ${PROJECT_BINARY_DIR}/gen/include)
file(RELATIVE_PATH TABRIMON_DATADIR_FROM_BIN /p/${TABRIMON_BINDIR} /p/${TABRIMON_DATADIR})
file(RELATIVE_PATH TABRIMON_MODULEDIR_FROM_BIN /p/${TABRIMON_BINDIR} /p/${TABRIMON_MODULEDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/install/install_dirs.h.in
               ${TABRIMON_GEN_INCLUDE}/tabrimon/install_dirs.h @ONLY)
add_library(tabrimon_install_dirs INTERFACE)
target_include_directories(tabrimon_install_dirs INTERFACE ${TABRIMON_GEN_INCLUDE})
target_link_libraries(tabrimon_install_dirs INTERFACE tabrimon_version)

find_program(HELP2MAN help2man)
find_program(GZIP gzip REQUIRED)
# Man pages come from running the programs; a ThreadSanitizer build would
# fail on a report from omniORB's uninstrumented threads, and is no build
# to package.
if(HELP2MAN AND NOT TABRIMON_TSAN)
  set(TABRIMON_MAN_PAGES ON)
else()
  set(TABRIMON_MAN_PAGES OFF)
endif()
set(TABRIMON_MAN_DIR ${PROJECT_BINARY_DIR}/man)
# help2man runs the programs in a folder of their own: the controller
# program opens its data logs in its working directory when it starts.
file(MAKE_DIRECTORY ${TABRIMON_MAN_DIR}/run)
add_custom_target(tabrimon_man ALL)

# tabrimon_man_page(<name> COMMAND <program or target> COMPONENT <c> [DESCRIPTION <text>])
# Makes <name>.1.gz from the program's --help and --version with help2man,
# at build time, and installs it (unless TABRIMON_MAN_PAGES is off).
function(tabrimon_man_page name)
  cmake_parse_arguments(ARG "" "COMMAND;COMPONENT;DESCRIPTION" "" ${ARGN})
  if(NOT TABRIMON_MAN_PAGES)
    return()
  endif()
  if(TARGET ${ARG_COMMAND})
    set(program $<TARGET_FILE:${ARG_COMMAND}>)
  else()
    set(program ${ARG_COMMAND})
  endif()
  set(depends ${ARG_COMMAND})
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "part of the Tabrimon controller system")
  endif()
  set(page ${TABRIMON_MAN_DIR}/${name}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${HELP2MAN} --no-info --no-discard-stderr --name=${ARG_DESCRIPTION}
            --section=1 --source=tabrimon --output=${page} ${program}
    COMMAND ${GZIP} -9nf ${page}
    DEPENDS ${depends}
    WORKING_DIRECTORY ${TABRIMON_MAN_DIR}/run
    COMMENT "help2man ${name}"
    VERBATIM)
  add_custom_target(tabrimon_man_${name} DEPENDS ${page}.gz)
  add_dependencies(tabrimon_man tabrimon_man_${name})
  install(FILES ${page}.gz DESTINATION ${TABRIMON_MANDIR} COMPONENT ${ARG_COMPONENT})
endfunction()

# tabrimon_install_programs(<target>... [COMPONENT <c>] [DESCRIPTION <text>])
# Installs each program into bin with its run path and its man page.
function(tabrimon_install_programs)
  cmake_parse_arguments(ARG "" "COMPONENT;DESCRIPTION" "" ${ARGN})
  if(NOT ARG_COMPONENT)
    set(ARG_COMPONENT runtime)
  endif()
  foreach(t ${ARG_UNPARSED_ARGUMENTS})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "${TABRIMON_RPATH_PROGRAM}")
    install(TARGETS ${t} RUNTIME DESTINATION ${TABRIMON_BINDIR} COMPONENT ${ARG_COMPONENT})
    tabrimon_man_page(${t} COMMAND ${t} COMPONENT ${ARG_COMPONENT} DESCRIPTION "${ARG_DESCRIPTION}")
  endforeach()
endfunction()

# tabrimon_install_libraries(<target>...)
# Shared libraries into lib, versioned: the library under its soname goes to
# the runtime package, the unversioned link to the development package.
function(tabrimon_install_libraries)
  foreach(t ${ARGN})
    set_target_properties(${t} PROPERTIES
      INSTALL_RPATH "${TABRIMON_RPATH_LIBRARY}"
      VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR})
    install(TARGETS ${t}
      LIBRARY DESTINATION ${TABRIMON_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
  endforeach()
endfunction()
