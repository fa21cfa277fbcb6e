# cmake -D EXECUTABLE=<test executable> -P expectrefusal.cmake
# Runs a test executable without TOLMARIN_TEST_PORT: it must fail, say why,
# and start no test.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TOLMARIN_TEST_PORT "${EXECUTABLE}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "ran without a test server:\n${out}${err}")
endif()
if(NOT err MATCHES "TOLMARIN_TEST_PORT is not set")
  message(FATAL_ERROR "failed without saying why:\n${out}${err}")
endif()
if(out MATCHES "\\[ RUN")
  message(FATAL_ERROR "started a test without a test server:\n${out}")
endif()
