# What belongs to no single area: the data folders, the demo as the command
# tabrimon-demo, the package documents; and the Debian packages made from
# the install components by CPack ("make package" in the build folder):
#   tabrimon      runtime: programs, libraries, the module, data, man pages
#   tabrimon-dev  development: headers, IDL, pkg-config files, rtm-config
# Included at the end of the top-level build file, after every area.

set(TABRIMON_MAINTAINER "Tabrimon developers <tabrimon@example.org>"
  CACHE STRING "Maintainer field of the Debian packages")

# Data, whole folders, so that new files are installed without naming them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/models ${PROJECT_SOURCE_DIR}/scenarios ${PROJECT_SOURCE_DIR}/config
  DESTINATION ${TABRIMON_DATADIR} COMPONENT runtime
  PATTERN "*.sh" EXCLUDE)
file(WRITE ${PROJECT_BINARY_DIR}/packaging/VERSION "${PROJECT_VERSION}\n")
install(FILES ${PROJECT_BINARY_DIR}/packaging/VERSION DESTINATION ${TABRIMON_DATADIR} COMPONENT runtime)

# The demo: its scripts beside the data, as in the source tree, and a
# command in bin that runs them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scripts/ DESTINATION ${TABRIMON_DATADIR}/scripts
  COMPONENT runtime USE_SOURCE_PERMISSIONS
  PATTERN "install-deps.sh" EXCLUDE
  PATTERN "soak.sh" EXCLUDE
  PATTERN "package-check.sh" EXCLUDE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging/tabrimon-demo.in
               ${PROJECT_BINARY_DIR}/packaging/tabrimon-demo @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/packaging/tabrimon-demo DESTINATION ${TABRIMON_BINDIR}
  COMPONENT runtime)
# Its man page comes from the source tree's script under the command's name.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging/bin)
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/scripts/demo.sh ${PROJECT_BINARY_DIR}/packaging/bin/tabrimon-demo SYMBOLIC)
tabrimon_man_page(tabrimon-demo COMMAND ${PROJECT_BINARY_DIR}/packaging/bin/tabrimon-demo COMPONENT runtime
  DESCRIPTION "runs the Tabrimon controller in a closed loop with a plant simulator")

# Every package carries its copyright file and changelog.
string(TIMESTAMP TABRIMON_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP TABRIMON_RELEASE_YEAR "%Y" UTC)
foreach(pair runtime:tabrimon dev:tabrimon-dev)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 TABRIMON_PACKAGE)
  set(dir ${PROJECT_BINARY_DIR}/packaging/${TABRIMON_PACKAGE})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging/copyright.in ${dir}/copyright @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging/changelog.in ${dir}/changelog @ONLY)
  add_custom_command(OUTPUT ${dir}/changelog.gz
    COMMAND ${GZIP} -9nkf ${dir}/changelog
    DEPENDS ${dir}/changelog VERBATIM)
  add_custom_target(tabrimon_changelog_${component} ALL DEPENDS ${dir}/changelog.gz)
  install(FILES ${dir}/copyright ${dir}/changelog.gz
    DESTINATION share/doc/${TABRIMON_PACKAGE} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tabrimon)
set(CPACK_PACKAGE_VENDOR "Tabrimon developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TABRIMON_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TABRIMON_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tabrimon)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION science)
# What the installed programs and scripts run, beside the libraries that
# shlibdeps finds: run-video pipes its frames into ffmpeg; tabrimon-demo
# starts omniNames, plots with gnuplot, looks for busy ports with ss and
# sums the logs with awk (which every Debian system has: lintian refuses a
# dependency on it); the console's 3D view loads three.js from Debian's
# package folder.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "ffmpeg, omniorb-nameserver, gnuplot-nox | gnuplot, iproute2, libjs-three")
# Our shared libraries: their shlibs entries, and ldconfig by trigger.
configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging/shlibs.in ${PROJECT_BINARY_DIR}/packaging/shlibs @ONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/packaging/shlibs ${CMAKE_CURRENT_LIST_DIR}/packaging/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "joint-space robot controller component with its middleware layer
The Tabrimon controller is a 1 kHz joint-space controller component for a
simulated mobile robot with two arms. This package holds the standalone
controller program Tabrimon_controllerComp, the controller module for the
module host rtcd, the component middleware layer on omniORB (libRTC,
libcoil) and the robot-model library layer (libhrpModel), the model-loader
service, the command line rtc, the plant simulator peer plant-sim, the
reference player ref-player, the robot model, scenarios, sample settings
and the closed-loop demo tabrimon-demo.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME tabrimon-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "omniidl, libomniorb4-dev, libcos4-dev, libboost-dev")
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "development files of the Tabrimon middleware and model layers
The Tabrimon controller system carries its own component middleware layer
on omniORB and its own robot-model library layer. This package holds their
C++ headers under the paths that existing components include, the IDL,
the pkg-config files openrtm-aist and openhrp3.1, and the rtm-config
script, so that existing components build against the layers.")

include(CPack)
