# Fails unless `nm -D --defined-only` on LIBRARY lists exactly the two entry
# points, or unless its SONAME is libcassix.so.1.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t][A-Za-z][ \t]+[^ \t\r\n]+" entries "${listing}")
set(names "")
foreach(entry ${entries})
  string(REGEX REPLACE "^[ \t][A-Za-z][ \t]+" "" name "${entry}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL "GetMessageString;LoadCassix")
  message(FATAL_ERROR "unexpected exports: ${names}")
endif()
message(STATUS "exports: ${names}")

# The binary interface is that of 1.0, whatever the project's version: hosts
# linked then must still find libcassix.so.1.
execute_process(COMMAND readelf -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libcassix\\.so\\.1\\]")
  message(FATAL_ERROR "${LIBRARY} has not the SONAME libcassix.so.1")
endif()
message(STATUS "SONAME: libcassix.so.1")
