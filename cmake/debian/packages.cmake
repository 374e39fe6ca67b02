# The Debian packages libcassix1, libcassix-dev and cassix, made by
# make-packages.sh from the install components: `cmake --build BUILD --target deb`
# writes them to BUILD/packages/. They belong in /usr, the library in the
# multiarch folder, so the build must be configured with
# -DCMAKE_INSTALL_PREFIX=/usr; the script refuses any other.
find_program(CASSIX_DPKG_DEB dpkg-deb)
if(NOT CASSIX_DPKG_DEB)
  return()
endif()

set(CASSIX_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the packages' version (VERSION-REVISION)")

# Quoted for the shell that reads the settings: a quote in a name stays a quote.
set(CASSIX_DEBIAN_SETTINGS "")
foreach(setting
    "source_dir|${PROJECT_SOURCE_DIR}" "build_dir|${PROJECT_BINARY_DIR}"
    "output_dir|${PROJECT_BINARY_DIR}/packages" "version|${PROJECT_VERSION}"
    "revision|${CASSIX_DEBIAN_REVISION}" "maintainer|${CASSIX_MAINTAINER}"
    "prefix|${CMAKE_INSTALL_PREFIX}" "libdir|${CMAKE_INSTALL_LIBDIR}" "soversion|${CASSIX_SOVERSION}"
    "strip|${CMAKE_STRIP}")
  string(FIND "${setting}" "|" bar)
  string(SUBSTRING "${setting}" 0 ${bar} name)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${setting}" ${bar} -1 value)
  string(REPLACE "'" "'\\''" value "${value}")
  string(APPEND CASSIX_DEBIAN_SETTINGS "${name}='${value}'\n")
endforeach()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/debian/settings.sh CONTENT "${CASSIX_DEBIAN_SETTINGS}")

add_custom_target(deb
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/make-packages.sh ${PROJECT_BINARY_DIR}/debian/settings.sh
  COMMENT "Debian packages in ${PROJECT_BINARY_DIR}/packages"
  VERBATIM)
add_dependencies(deb cassix)
foreach(target cassix_host cassix_encode manpages)
  if(TARGET ${target})
    add_dependencies(deb ${target})
  endif()
endforeach()
