# Fails unless `objdump -p` on LIBRARY (cassix.dll) shows exactly LoadCassix at
# ordinal 2 and GetMessageString at ordinal 3, and imports from system DLLs
# only: no mingw runtime (libgcc, libstdc++, winpthread) or any other DLL.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()

if(NOT listing MATCHES "Ordinal Base[ \t]+([0-9]+)")
  message(FATAL_ERROR "no export table in ${LIBRARY}")
endif()
set(base ${CMAKE_MATCH_1})
# The name table lists each name with its index into the address table.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" names "${listing}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_@0-9]+" entries "${names}")
set(exports "")
foreach(entry ${entries})
  string(REGEX REPLACE "^\\[ *([0-9]+)\\] (.+)$" "\\1" index "${entry}")
  string(REGEX REPLACE "^\\[ *([0-9]+)\\] (.+)$" "\\2" name "${entry}")
  math(EXPR ordinal "${base} + ${index}")
  list(APPEND exports "${name}@${ordinal}")
endforeach()
list(SORT exports)
# Every address-table slot must be one of the named exports: nothing by ordinal only.
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\]" slots "${listing}")
list(LENGTH slots slotCount)
if(NOT exports STREQUAL "GetMessageString@3;LoadCassix@2" OR NOT slotCount EQUAL 2)
  message(FATAL_ERROR "unexpected exports: ${exports} (${slotCount} address slots)")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imported "${listing}")
set(dlls "")
foreach(entry ${imported})
  string(REGEX REPLACE "^DLL Name: " "" dll "${entry}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  list(APPEND dlls ${dll})
  # KERNEL32 for the file, mapping, heap and message services; msvcrt is the
  # C runtime that ships with Windows itself.
  if(NOT dll MATCHES "^(kernel32|msvcrt)\\.dll$")
    message(FATAL_ERROR "imports a DLL that is not part of the system: ${dll}")
  endif()
endforeach()
message(STATUS "exports: ${exports}; imports: ${dlls}")
