# cmake -DMODULE=<shared library> -DENTRY=<symbol> -P check_exports.cmake
# Fails unless the dynamic symbols that MODULE defines are ENTRY alone.
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX REPLACE "\n$" "" symbols "${symbols}")
string(REPLACE "\n" ";" lines "${symbols}")
set(names)
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names ${name})
endforeach()
if(NOT names STREQUAL "${ENTRY}")
  message(FATAL_ERROR "${MODULE} defines [${names}], expected [${ENTRY}] alone")
endif()
message(STATUS "${MODULE} defines ${ENTRY} alone")
