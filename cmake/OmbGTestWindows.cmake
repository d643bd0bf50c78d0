# GoogleTest and GoogleMock for the Windows build, compiled from the sources
# of Debian's googletest package with the cross compiler. Provides the same
# imported-style targets as the native find_package(GTest):
# GTest::gtest, GTest::gtest_main, GTest::gmock, GTest::gmock_main.
set(OMB_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
if(NOT EXISTS ${OMB_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${OMB_GTEST_SOURCE_DIR}: run scripts/install-deps.sh")
endif()

set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
# The Win32 primitives, not winpthreads, back GoogleTest's own locking.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)

# Third-party code: our warnings-as-errors stay out of it. A subdirectory
# inherits the directory's options when it is added, so drop -Werror for
# the moment of the add_subdirectory.
get_directory_property(_omb_saved_options COMPILE_OPTIONS)
set(_omb_gtest_options ${_omb_saved_options})
list(REMOVE_ITEM _omb_gtest_options -Werror)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_omb_gtest_options}")
add_subdirectory(${OMB_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_omb_saved_options}")
unset(_omb_saved_options)
unset(_omb_gtest_options)

foreach(_omb_lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${_omb_lib})
    add_library(GTest::${_omb_lib} ALIAS ${_omb_lib})
  endif()
endforeach()
unset(_omb_lib)
