# One helper to add a test program: omb_add_test(name SOURCES ... [LIBS ...]
# [NATIVE_ONLY] [WINDOWS_ONLY] [GUI] [SETTINGS_KEY]). SETTINGS_KEY: the tests
# read or write the plug-ins' settings key in the registry of the Wine
# prefix, so they run one at a time with every other such test. Native tests link Debian's GoogleTest; the
# Windows build compiles GoogleTest from its sources (cmake/OmbGTestWindows.cmake)
# and runs every test under Wine through CMAKE_CROSSCOMPILING_EMULATOR
# (cmake/OmbWine.cmake). GUI: the program opens windows, so under Wine it
# runs on the Xvfb display that the run starts for such tests.
include(GoogleTest)

if(OMB_WINDOWS)
  include(${CMAKE_CURRENT_LIST_DIR}/OmbGTestWindows.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/OmbWine.cmake)
else()
  find_package(GTest REQUIRED)
endif()

function(omb_add_test name)
  cmake_parse_arguments(T "NATIVE_ONLY;WINDOWS_ONLY;GUI;SETTINGS_KEY" "" "SOURCES;LIBS" ${ARGN})
  if(T_NATIVE_ONLY AND OMB_WINDOWS)
    return()
  endif()
  if(T_WINDOWS_ONLY AND NOT OMB_WINDOWS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} omb_test_support GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    OMB_TESTDATA_DIR="${OMB_TESTDATA_DIR}"
    OMB_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-output")
  if(OMB_WINDOWS)
    set(kinds)
    if(T_GUI)
      list(APPEND kinds GUI)
    endif()
    if(T_SETTINGS_KEY)
      list(APPEND kinds SETTINGS_KEY)
    endif()
    omb_windows_test_properties(${name} ${kinds})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
