# tabrimon_gtest(<test> SOURCES <file>... [options]) builds one GoogleTest
# program and registers it as the CTest test <test> (for instance
# rtm.lifecycle_test). The program is the target TARGET, by default <test>
# with its dots made underscores; it links testsupport and GoogleTest, and
# GoogleTest's main unless OWN_MAIN or SKIPPABLE.
#
#   LIBS, DEFINITIONS, DEPENDS  linked libraries, compile definitions, and
#                               targets to build first (programs it starts)
#   CXX14                       compiled as C++14, like the component
#   WORKING_DIRECTORY <dir>     where the test runs (made at configure time)
#   TIMEOUT <s>                 default 120
#   SKIPPABLE                   the program has a main of its own that exits
#                               with 77 when the test cannot run here;
#                               CTest reports that as skipped
#   NS2809                      the test uses the fixed naming-service port
#                               2809 and holds the resource lock ns2809
#   LABELS <label>...           CTest labels, for ctest -L
#   CASES <name>:<filter>...    instead of one test, one per case: the CTest
#                               test <test>.<name> runs the tests that the
#                               GoogleTest filter <filter> selects
function(tabrimon_gtest test)
  cmake_parse_arguments(ARG "OWN_MAIN;SKIPPABLE;NS2809;CXX14" "TARGET;TIMEOUT;WORKING_DIRECTORY"
                        "SOURCES;LIBS;DEFINITIONS;DEPENDS;LABELS;CASES" ${ARGN})
  if(ARG_TARGET)
    set(target ${ARG_TARGET})
  else()
    string(REPLACE "." "_" target ${test})
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} testsupport GTest::gtest)
  if(NOT ARG_OWN_MAIN AND NOT ARG_SKIPPABLE)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  if(ARG_CXX14)
    set_target_properties(${target} PROPERTIES CXX_STANDARD 14 CXX_STANDARD_REQUIRED ON
                                               CXX_EXTENSIONS OFF)
  endif()
  if(ARG_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  tabrimon_warnings(${target})
  if(ARG_WORKING_DIRECTORY)
    file(MAKE_DIRECTORY ${ARG_WORKING_DIRECTORY})
  else()
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(tests)
  if(ARG_CASES)
    foreach(case ${ARG_CASES})
      string(REPLACE ":" ";" parts ${case})
      list(GET parts 0 name)
      list(GET parts 1 filter)
      add_test(NAME ${test}.${name} COMMAND ${target} --gtest_filter=${filter}
               WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
      list(APPEND tests ${test}.${name})
    endforeach()
  else()
    add_test(NAME ${test} COMMAND ${target} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
    set(tests ${test})
  endif()
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_SKIPPABLE)
    set_tests_properties(${tests} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
  if(ARG_NS2809)
    set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK ns2809)
  endif()
  if(ARG_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
