# GoogleTest for the suites, and the one way they register their tests.
#
# A native build takes the system's GoogleTest (Debian's libgtest-dev, through
# its CMake package). A cross build has none for its target, so it builds one
# from Debian's sources (the googletest package) with the cross compiler and
# the suite's own flags. Both give GTest::gtest_main and GTest::gmock.
if(CMAKE_CROSSCOMPILING)
  set(CASSIX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for a cross build")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${CASSIX_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest 1.10 CONFIG REQUIRED)
endif()
include(GoogleTest)

# cassix_discover_tests(TARGET [gtest_discover_tests arguments...]): each test
# of a suite becomes a CTest entry of its own, so that a failure names itself
# and the tests spread over the cores. The list is read when ctest runs, not
# when the suite is built: a cross-built suite lists its tests only under its
# emulator (Wine), and a sanitized one only with the sanitizers' settings that
# the test scripts give it.
function(cassix_discover_tests target)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    # Through a script that reads the list of tests without Wine's CR and
    # runs a test again when Wine itself crashes under it.
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
      sh ${PROJECT_SOURCE_DIR}/tests/win32/wine_test.sh ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  # Parameterised tests keep their parameters' names, not a dump of the value.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES NO_PRETTY_TYPES ${ARGN})
endfunction()
