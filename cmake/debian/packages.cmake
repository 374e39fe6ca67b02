# The Debian packages libcassix1, libcassix-dev and cassix, with their source
# package: `cmake --build BUILD --target deb` makes them with dpkg-buildpackage
# from debian/ (build-packages.sh) and leaves them in BUILD/packages/. They
# are built from the source tree in a tree of their own, as Debian builds
# them, so this build's own settings do not reach them.
add_custom_target(deb
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/build-packages.sh ${PROJECT_SOURCE_DIR}
    ${PROJECT_BINARY_DIR}/packages ${PROJECT_BINARY_DIR}/debian-build ${PROJECT_VERSION}
  COMMENT "Debian packages in ${PROJECT_BINARY_DIR}/packages"
  USES_TERMINAL
  VERBATIM)
