# Cross-builds the 32-bit Windows DLL with Debian's mingw-w64 toolchain:
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# The posix thread variant of the compiler is needed: GCC's win32 thread
# model has no std::mutex, which GoogleTest uses.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CASSIX_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${CASSIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CASSIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CASSIX_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${CASSIX_MINGW_PREFIX}-objdump)
set(CMAKE_DLLTOOL ${CASSIX_MINGW_PREFIX}-dlltool)

# Appended to, so that a root given on the command line (the audio
# libraries' own prefix) is searched too.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${CASSIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the cross-built programs through Wine.
find_program(CASSIX_WINE wine)
if(CASSIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CASSIX_WINE})
endif()

# Programs carry their runtime libraries inside, so that they run under Wine,
# or on a Windows machine, with no mingw DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
