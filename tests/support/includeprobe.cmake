# cmake -D COMPILER=... -D INCLUDES=dir;... -D TARGET=t -D HEADER=h -D EXPECTED=found|missing
#       -D WORK=dir -P includeprobe.cmake
# Compiles a file that includes HEADER with exactly a target's include
# directories, and checks whether the header is found.
string(MAKE_C_IDENTIFIER "${HEADER}" name)
set(source "${WORK}/${TARGET}-${name}.cpp")
file(WRITE "${source}" "#include <${HEADER}>\n")
set(flags)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags "-I${dir}")
endforeach()
execute_process(COMMAND "${COMPILER}" -std=c++20 -fsyntax-only ${flags} "${source}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${err}" "${HEADER}: No such file or directory" notFound)
if(EXPECTED STREQUAL "found" AND NOT rc EQUAL 0)
  message(FATAL_ERROR "${HEADER} does not compile here:\n${err}")
elseif(EXPECTED STREQUAL "missing" AND notFound EQUAL -1)
  message(FATAL_ERROR "${HEADER} is visible here (exit ${rc}):\n${err}")
endif()
