# Installation: the header, the library, a CMake package (cassix::cassix), a
# pkg-config file, and the packages made of them. Three install components,
# one for each Debian package: library (the shared library itself),
# development (headers, the link, the CMake and pkg-config files) and
# programs (tools/ and their manual pages).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(cassix PROPERTIES
  PUBLIC_HEADER "${PROJECT_SOURCE_DIR}/include/cassix.h;${CASSIX_GENERATED_INCLUDE}/cassix_version.h")
install(TARGETS cassix EXPORT cassixTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(WIN32)
  # The module-definition file ships beside the DLL, for hosts that make
  # their own import library.
  install(FILES ${PROJECT_SOURCE_DIR}/src/interface/cassix.def DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT development)
  # The zip is the whole distribution: the manual and the licence go in it.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT library)
  # The DLL ships without its symbols and debugging information, less than
  # half its size; they go into cassix.dll.debug, in a zip of its own (below),
  # which a debugger finds through the DLL's debug link when it lies beside
  # the DLL. The build tree's DLL, which the tests load, keeps them.
  add_custom_command(TARGET cassix POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:cassix> $<TARGET_FILE:cassix>.debug)
  install(CODE "
    set(dll \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:cassix>\")
    execute_process(COMMAND [[${CMAKE_STRIP}]] --strip-all \${dll} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND [[${CMAKE_OBJCOPY}]] [[--add-gnu-debuglink=$<TARGET_FILE:cassix>.debug]] \${dll}
      COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT library)
endif()
install(EXPORT cassixTargets NAMESPACE cassix::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/cassix COMPONENT development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/cassix-config.cmake.in
  ${PROJECT_BINARY_DIR}/cassix-config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/cassix)
# The library's interface has not changed since 1.0 (its SONAME says so):
# a caller asking for 1.x is served by any later release. When
# CASSIX_SOVERSION rises, so must the oldest version this accepts.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cassix-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY AnyNewerVersion)
install(FILES ${PROJECT_BINARY_DIR}/cassix-config.cmake ${PROJECT_BINARY_DIR}/cassix-config-version.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/cassix COMPONENT development)

# The pkg-config file. Installed on Windows, in a zip unpacked anywhere, it
# finds its prefix from its own place. Elsewhere it names the prefix the
# files are installed under, as pkg-config users expect (-I/usr/include,
# not a path through the pkgconfig folder): written when installing, so that
# it is right wherever `cmake --install --prefix` puts the tree.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(CASSIX_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(CASSIX_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
if(WIN32)
  file(RELATIVE_PATH CASSIX_PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" CASSIX_PC_TO_PREFIX "${CASSIX_PC_TO_PREFIX}")
  set(CASSIX_PC_PREFIX "\${pcfiledir}/${CASSIX_PC_TO_PREFIX}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/cassix.pc.in ${PROJECT_BINARY_DIR}/cassix.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/cassix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
else()
  # The prefix stays a placeholder until the install knows it.
  set(CASSIX_PC_PREFIX "@CASSIX_PC_PREFIX@")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/cassix.pc.in ${PROJECT_BINARY_DIR}/cassix.pc.in @ONLY)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(CASSIX_PC_DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  else()
    set(CASSIX_PC_DESTINATION "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  endif()
  install(CODE "
    string(REGEX REPLACE \"(.)/+$\" \"\\\\1\" CASSIX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file([[${PROJECT_BINARY_DIR}/cassix.pc.in]] [[${PROJECT_BINARY_DIR}/installed/cassix.pc]] @ONLY)
    file(INSTALL DESTINATION \"${CASSIX_PC_DESTINATION}\" TYPE FILE FILES [[${PROJECT_BINARY_DIR}/installed/cassix.pc]])"
    COMPONENT development)
endif()

# Who answers for the Windows zip; the Debian packages name theirs in
# debian/control and debian/changelog.
set(CASSIX_MAINTAINER "The cassix developers <cassix@users.noreply.example.org>" CACHE STRING
  "Contact for the Windows zip, as \"Name <address>\"")

if(WIN32)
  set(CPACK_PACKAGE_NAME cassix)
  set(CPACK_PACKAGE_VENDOR "The cassix developers")
  set(CPACK_PACKAGE_CONTACT "${CASSIX_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turns a WAVE recording of a computer cassette tape into tape files")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  # Beside the zip, cassix-VERSION-win32-debug.zip holds the DLL's debug
  # file under the same folders, so that both unpacked in one place put it
  # beside the DLL.
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/win32-debug-zip.cmake)
  set(CPACK_CASSIX_DLL_DEBUG_FILE ${CMAKE_BINARY_DIR}/bin/cassix.dll.debug)
  set(CPACK_CASSIX_CMAKE_COMMAND ${CMAKE_COMMAND})
  include(CPack)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/debian/packages.cmake)
endif()
