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

# The prefix is found from the .pc file's own place, so that the file stays
# right wherever `cmake --install --prefix` puts the tree.
file(RELATIVE_PATH CASSIX_PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" CASSIX_PC_TO_PREFIX "${CASSIX_PC_TO_PREFIX}")
set(CASSIX_PC_PREFIX "\${pcfiledir}/${CASSIX_PC_TO_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(CASSIX_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(CASSIX_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/cassix.pc.in ${PROJECT_BINARY_DIR}/cassix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cassix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# Who answers for the packages: the Debian packages' Maintainer field and
# their changelog entry, and the zip's contact.
set(CASSIX_MAINTAINER "The cassix developers <cassix@users.noreply.example.org>" CACHE STRING
  "Maintainer of the packages, as \"Name <address>\"")

if(WIN32)
  set(CPACK_PACKAGE_NAME cassix)
  set(CPACK_PACKAGE_VENDOR "The cassix developers")
  set(CPACK_PACKAGE_CONTACT "${CASSIX_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turns a WAVE recording of a computer cassette tape into tape files")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  include(CPack)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/debian/packages.cmake)
endif()
