# Cross build for 32-bit Windows with mingw-w64 (Debian's i686 packages).
#
# The -posix compilers are used: their libstdc++ has std::mutex and
# std::thread, which GoogleTest needs; the price is libwinpthread-1.dll at
# run time. libgcc and libstdc++ stay shared (the compiler's default) so that
# C++ exceptions thrown in ombjplug.dll unwind through one DWARF unwinder
# (libgcc_s_dw2-1.dll) and can be caught in the modules and tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(OMB_MINGW_TRIPLET i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${OMB_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${OMB_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${OMB_MINGW_TRIPLET}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${OMB_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Cross-built programs (tests, test discovery) run under Wine. A value given
# on the command line wins.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(OMB_WINE_PROGRAM NAMES wine REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OMB_WINE_PROGRAM})
endif()
