# A project that adds cassix's source tree with add_subdirectory() builds the
# library with its warnings as warnings, gets no tests and no programs, and
# converts the sample through cassix::cassix.
# cmake -DSOURCE=... -DWORK=... -DGENERATOR=... -DCC=... -DCXX=...
#       -DRECORDING=... -DIMAGE=... -P check_subproject.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${result}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} -S ${SOURCE}/tests/subproject -B ${WORK}/build -G ${GENERATOR}
  -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  -DCASSIX_SOURCE=${SOURCE} -DCASSIX_EXPECTED_BUILD_TYPE=)
run(${CMAKE_COMMAND} --build ${WORK}/build --parallel)

run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/build -N)
if(NOT output MATCHES "Total Tests: 0")
  message(FATAL_ERROR "the consumer's build has tests of cassix:\n${output}")
endif()

# The library's own sources compile with the warnings on and none made an error.
file(READ ${WORK}/build/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(seen 0)
foreach(index RANGE ${last})
  string(JSON file GET "${commands}" ${index} file)
  string(JSON command GET "${commands}" ${index} command)
  if(file MATCHES "/src/.*\\.cpp$")
    math(EXPR seen "${seen} + 1")
    if(NOT command MATCHES " -Wall " OR command MATCHES "-Werror")
      message(FATAL_ERROR "${file} compiles without its warnings, or with them as errors: ${command}")
    endif()
  endif()
endforeach()
if(seen EQUAL 0)
  message(FATAL_ERROR "no source of the library among the consumer's compile commands")
endif()

run(${CMAKE_COMMAND} -E copy ${RECORDING} ${WORK}/tape.wav)
run(${WORK}/build/convert ${WORK}/tape.wav)
run(${CMAKE_COMMAND} -E compare_files ${WORK}/tape.csx ${IMAGE})
message(STATUS "the consumer built ${seen} library sources with warnings as warnings and converted the sample")
