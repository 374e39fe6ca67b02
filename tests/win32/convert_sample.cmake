# Converts a copy of the sample recording with the Windows host program, under
# the emulator, and fails unless the tape image equals the one the sample was
# made from (the image the native build writes too).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
configure_file(${RECORDING} ${WORK}/sample.wav COPYONLY)
execute_process(COMMAND ${EMULATOR} ${HOST} --split sample.wav WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${HOST} --split sample.wav ended with ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/sample.csx ${IMAGE} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "sample.csx differs from ${IMAGE}")
endif()
file(SIZE ${WORK}/sample_head.dat head)
if(NOT head EQUAL 128)
  message(FATAL_ERROR "sample_head.dat holds ${head} bytes")
endif()
file(REMOVE_RECURSE ${WORK})
