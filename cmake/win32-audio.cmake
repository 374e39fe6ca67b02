# The Windows programs' audio libraries: libsndfile (its codecs inside) and
# libsoxr, cross-built by win32-audio/build.sh the first time a build tree
# is configured and kept outside it, in a folder named by the recipe's hash,
# so that every later build tree, and every clean clone, reuses them until
# the recipe changes. Gives the programs the targets PkgConfig::SNDFILE and
# PkgConfig::SOXR, the names the Linux build has from pkg-config, so that
# both builds link them alike; puts the DLLs beside the programs, for the
# tests under Wine, and in the package.
set(CASSIX_WIN32_AUDIO_RECIPE ${CMAKE_CURRENT_LIST_DIR}/win32-audio/build.sh)
if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(CASSIX_CACHE_DEFAULT $ENV{XDG_CACHE_HOME}/cassix)
elseif(NOT "$ENV{HOME}" STREQUAL "")
  set(CASSIX_CACHE_DEFAULT $ENV{HOME}/.cache/cassix)
else()
  # No home to keep it in: the build tree keeps it, for this tree alone.
  set(CASSIX_CACHE_DEFAULT ${PROJECT_BINARY_DIR}/cache)
endif()
set(CASSIX_WIN32_AUDIO_CACHE ${CASSIX_CACHE_DEFAULT} CACHE PATH
  "Folder that keeps the cross-built audio libraries of the Windows programs")

# A toolchain file named relative to the build tree or, failing that, the
# source tree, as CMake itself looks for it; on a later configure only the
# name as given is left.
set(CASSIX_TOOLCHAIN ${CMAKE_TOOLCHAIN_FILE})
if(NOT IS_ABSOLUTE "${CASSIX_TOOLCHAIN}")
  if(EXISTS ${CMAKE_BINARY_DIR}/${CASSIX_TOOLCHAIN})
    set(CASSIX_TOOLCHAIN ${CMAKE_BINARY_DIR}/${CASSIX_TOOLCHAIN})
  else()
    set(CASSIX_TOOLCHAIN ${CMAKE_SOURCE_DIR}/${CASSIX_TOOLCHAIN})
  endif()
endif()
file(SHA256 ${CASSIX_WIN32_AUDIO_RECIPE} recipe_hash)
file(SHA256 ${CASSIX_TOOLCHAIN} toolchain_hash)
string(SHA256 build_hash "${recipe_hash}${toolchain_hash}${CMAKE_C_COMPILER_VERSION}")
string(SUBSTRING ${build_hash} 0 16 build_hash)
set(CASSIX_WIN32_AUDIO ${CASSIX_WIN32_AUDIO_CACHE}/win32-audio-${build_hash})

if(NOT EXISTS ${CASSIX_WIN32_AUDIO}/SOURCES)
  message(STATUS "Building the Windows audio libraries into ${CASSIX_WIN32_AUDIO} (once; a few minutes)")
  execute_process(COMMAND sh ${CASSIX_WIN32_AUDIO_RECIPE} ${CASSIX_TOOLCHAIN} ${CASSIX_WIN32_AUDIO}
    RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "The Windows audio libraries did not build (see above); "
      "-DCASSIX_AUDIO_FORMATS=OFF builds the programs without them")
  endif()
endif()

set(CASSIX_WIN32_AUDIO_DLLS ${CASSIX_WIN32_AUDIO}/bin/libsndfile-1.dll ${CASSIX_WIN32_AUDIO}/bin/libsoxr.dll)
foreach(library SNDFILE SOXR)
  string(TOLOWER ${library} name)
  add_library(PkgConfig::${library} SHARED IMPORTED GLOBAL)
  set_target_properties(PkgConfig::${library} PROPERTIES
    IMPORTED_IMPLIB ${CASSIX_WIN32_AUDIO}/lib/lib${name}.dll.a
    # Their headers are not ours to hold to our warnings.
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${CASSIX_WIN32_AUDIO}/include
    INTERFACE_INCLUDE_DIRECTORIES ${CASSIX_WIN32_AUDIO}/include)
endforeach()
set_target_properties(PkgConfig::SNDFILE PROPERTIES IMPORTED_LOCATION ${CASSIX_WIN32_AUDIO}/bin/libsndfile-1.dll)
set_target_properties(PkgConfig::SOXR PROPERTIES IMPORTED_LOCATION ${CASSIX_WIN32_AUDIO}/bin/libsoxr.dll)
file(COPY ${CASSIX_WIN32_AUDIO_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

# In the package: the DLLs beside the programs, the libraries' own licences,
# and a notice that says what they are and how they are linked.
file(STRINGS ${CASSIX_WIN32_AUDIO}/SOURCES CASSIX_WIN32_AUDIO_SOURCES)
list(JOIN CASSIX_WIN32_AUDIO_SOURCES "\n    " CASSIX_WIN32_AUDIO_VERSIONS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/win32-audio/README.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY)
install(FILES ${CASSIX_WIN32_AUDIO_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(DIRECTORY ${CASSIX_WIN32_AUDIO}/licences/ DESTINATION licences COMPONENT programs)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION . COMPONENT programs)
