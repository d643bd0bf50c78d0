# One helper to add a test program: omb_add_test(name SOURCES ... [LIBS ...]
# [NATIVE_ONLY] [WINDOWS_ONLY] [GUI] [RESOURCE_LOCK name]). Native tests link Debian's GoogleTest; the
# Windows build compiles GoogleTest from its sources (cmake/OmbGTestWindows.cmake)
# and runs every test under Wine through CMAKE_CROSSCOMPILING_EMULATOR
# (cmake/OmbWine.cmake). GUI: the program opens windows, so under Wine it
# runs on the Xvfb display that the run starts for such tests. RESOURCE_LOCK:
# no two tests holding the same lock run at once (e.g. tests that rewrite
# the stored settings in the registry).
include(GoogleTest)

if(OMB_WINDOWS)
  include(${CMAKE_CURRENT_LIST_DIR}/OmbGTestWindows.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/OmbWine.cmake)
else()
  find_package(GTest REQUIRED)
endif()

function(omb_add_test name)
  cmake_parse_arguments(T "NATIVE_ONLY;WINDOWS_ONLY;GUI" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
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
    set(options)
    if(T_GUI)
      list(APPEND options GUI)
    endif()
    if(T_RESOURCE_LOCK)
      list(APPEND options RESOURCE_LOCK ${T_RESOURCE_LOCK})
    endif()
    omb_windows_test_properties(${name} ${options})
  else()
    set(lock)
    if(T_RESOURCE_LOCK)
      set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${lock})
  endif()
endfunction()
