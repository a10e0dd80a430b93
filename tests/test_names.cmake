# Fails when a CTest name does not say its case the same way in every build: a parameter
# printed into the name (GoogleTest shows a struct as its raw bytes, addresses included), or
# a parameterised case named only by its index in the suite. Run as
#   cmake -DCTEST=<ctest> -DBUILD_DIR=<build tree> -P test_names.cmake
execute_process(COMMAND ${CTEST} -N WORKING_DIRECTORY ${BUILD_DIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${status})")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" entries "${listing}")
if(NOT entries)
  message(FATAL_ERROR "ctest -N listed no tests:\n${listing}")
endif()
set(bad)
foreach(entry ${entries})
  string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${entry}")
  string(STRIP "${name}" name)
  if(name MATCHES "GetParam|#| |/[0-9]+$")
    list(APPEND bad "${name}")
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n  " shown)
  message(FATAL_ERROR "test names that do not say their case:\n  ${shown}")
endif()
