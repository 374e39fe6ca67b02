# Manual pages for the programs, made by help2man from their own --help and
# --version output, so that the page and the help never disagree. Built only
# where the programs can run at build time.
include(GNUInstallDirs)
if(NOT CASSIX_BUILD_TOOLS OR WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(CASSIX_HELP2MAN help2man)
if(NOT CASSIX_HELP2MAN)
  message(WARNING "help2man not found: no manual pages (scripts/install-deps.sh installs it)")
  return()
endif()

set(CASSIX_MANPAGES "")
# The sections --help cannot give (synopsis, exit status, result codes,
# examples, see also) come from an include file per program in cmake/man/.
foreach(entry "cassix_host|convert cassette recordings to tape files"
              "cassix_encode|write a cassette recording of tape files")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 target)
  list(GET entry 1 summary)
  get_target_property(name ${target} OUTPUT_NAME)
  set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
  set(include ${PROJECT_SOURCE_DIR}/cmake/man/${name}.h2m)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CASSIX_HELP2MAN} --no-info --no-discard-stderr --section=1
            "--name=${summary}" --include=${include} --output=${page} $<TARGET_FILE:${target}>
    DEPENDS ${target} ${include}
    COMMENT "Manual page for ${name}")
  list(APPEND CASSIX_MANPAGES ${page})
  if(CASSIX_BUILD_TESTS)
    add_test(NAME manpage_${name} COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}>
      -DPAGE=${page} -P ${PROJECT_SOURCE_DIR}/tests/check_manpage.cmake)
  endif()
endforeach()
add_custom_target(manpages ALL DEPENDS ${CASSIX_MANPAGES})
install(FILES ${CASSIX_MANPAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
