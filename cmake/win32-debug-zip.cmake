# Run by cpack once the zip is made: cassix-VERSION-win32-debug.zip beside it,
# holding the DLL's debug file at the place of the DLL in the zip.
set(stage "${CPACK_TOPLEVEL_DIRECTORY}/debug-zip")
set(zip "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}-debug.zip")
file(REMOVE_RECURSE "${stage}")
file(COPY "${CPACK_CASSIX_DLL_DEBUG_FILE}" DESTINATION "${stage}/${CPACK_PACKAGE_FILE_NAME}/bin")
execute_process(COMMAND "${CPACK_CASSIX_CMAKE_COMMAND}" -E tar cf "${zip}" --format=zip "${CPACK_PACKAGE_FILE_NAME}"
  WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "- package: ${zip} generated.")
