# Running the Windows build's tests under Wine.
#
# Every test runs in a Wine prefix of its own build tree (<build>/wineprefix),
# created once by the build (target omb_wineprefix) before the first test
# program is listed. During a ctest run a persistent, warmed wineserver
# serves all tests: the fixture "omb_wine" starts it first and stops it
# last. GUI tests also require an Xvfb on a free display number (fixture
# "omb_gui"); console tests need no display.
#
# omb_windows_test_properties(target [GUI] [RESOURCE_LOCK name]) registers the tests of a GoogleTest
# program with these settings; omb_add_test calls it for every test. Console
# tests carry the label Wine, GUI tests the label GUI (ctest -L GUI).
set(OMB_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(OMB_XVFB_DIR ${CMAKE_BINARY_DIR}/xvfb)
set(OMB_WINE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/omb-wine.sh)
set(OMB_WINE_READY_STAMP ${OMB_WINEPREFIX}/.omb-ready)
# Tests that rewrite the plug-ins' stored settings in the prefix's registry
# hold this lock (RESOURCE_LOCK of omb_add_test). GUI tests hold it too: they
# share the display, a window of one test can cover another's, and grabbing
# a covered window of another process gives what covers it, so tests that
# open windows run one at a time. One lock for both, because a list of
# locks would not survive test discovery.
set(OMB_SHARED_STATE_LOCK omb_settings_registry)

find_program(OMB_XVFB_PROGRAM NAMES Xvfb)

# The environment of every Wine process of the build: prefix, quiet Wine,
# the folder with our DLLs and the mingw runtime on the DLL search path, and
# no debugger for a program that crashes: Wine's would wait on the display
# and keep the test's output open until its time-out; without it the program
# ends with its exception code.
set(OMB_WINE_ENV
  WINEPREFIX=${OMB_WINEPREFIX}
  WINEDEBUG=-all
  WINEDLLOVERRIDES=winedbg.exe=d
  WINEPATH=${OMB_RUNTIME_DIR})

add_custom_command(
  OUTPUT ${OMB_WINE_READY_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env ${OMB_WINE_ENV} /bin/sh ${OMB_WINE_SCRIPT} init
  COMMENT "Creating the Wine prefix ${OMB_WINEPREFIX}"
  VERBATIM)
add_custom_target(omb_wineprefix ALL DEPENDS ${OMB_WINE_READY_STAMP})

add_test(NAME omb_wineserver_start
  COMMAND ${CMAKE_COMMAND} -E env ${OMB_WINE_ENV} /bin/sh ${OMB_WINE_SCRIPT} start-server ${OMB_XVFB_DIR})
add_test(NAME omb_wineserver_stop
  COMMAND ${CMAKE_COMMAND} -E env ${OMB_WINE_ENV} /bin/sh ${OMB_WINE_SCRIPT} stop-server)
# GUI tests require the fixture omb_gui alone (a list would not survive
# test discovery), so the server belongs to both fixtures.
set_tests_properties(omb_wineserver_start PROPERTIES FIXTURES_SETUP "omb_wine;omb_gui" TIMEOUT 120)
set_tests_properties(omb_wineserver_stop PROPERTIES FIXTURES_CLEANUP "omb_wine;omb_gui" TIMEOUT 60)

# The display fixture exists only when some GUI test does, so console-only
# runs never start an X server. Added once every directory has registered its
# tests, here in the top directory beside the server fixture it orders.
function(_omb_add_display_fixture)
  get_property(wanted GLOBAL PROPERTY OMB_GUI_TESTS)
  if(NOT wanted)
    return()
  endif()
  if(NOT OMB_XVFB_PROGRAM)
    message(FATAL_ERROR "GUI tests need Xvfb: run scripts/install-deps.sh")
  endif()
  add_test(NAME omb_xvfb_start COMMAND /bin/sh ${OMB_WINE_SCRIPT} start-xvfb ${OMB_XVFB_DIR})
  add_test(NAME omb_xvfb_stop COMMAND /bin/sh ${OMB_WINE_SCRIPT} stop-xvfb ${OMB_XVFB_DIR})
  set_tests_properties(omb_xvfb_start PROPERTIES FIXTURES_SETUP omb_gui TIMEOUT 60)
  set_tests_properties(omb_xvfb_stop PROPERTIES FIXTURES_CLEANUP omb_gui TIMEOUT 60)
  # The display must be up when the server is warmed: Wine's desktop process,
  # started then, decides which display all windows of the run use.
  set_tests_properties(omb_wineserver_start PROPERTIES DEPENDS omb_xvfb_start)
  set_tests_properties(omb_xvfb_stop PROPERTIES DEPENDS omb_wineserver_stop)
endfunction()
cmake_language(DEFER CALL _omb_add_display_fixture)

function(omb_windows_test_properties target)
  cmake_parse_arguments(W "GUI" "RESOURCE_LOCK" "" ${ARGN})
  # Every Wine test gets the run's Xvfb display when there is one, console
  # tests too: Wine's desktop process, which fixes the display of all windows,
  # ends when idle and is started again by whichever process needs it next.
  # In a run without GUI tests there is no Xvfb and no display.
  set(emulator /usr/bin/env ${OMB_WINE_ENV}
      /bin/sh ${OMB_WINE_SCRIPT} run --display ${OMB_XVFB_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR})
  if(W_GUI)
    set_property(GLOBAL PROPERTY OMB_GUI_TESTS TRUE)
    set(fixture omb_gui)
    set(label GUI)
  else()
    set(fixture omb_wine)
    set(label Wine)
  endif()
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  # Listing the tests runs the program under Wine, so the prefix must exist
  # before the link step ends; a link dependency keeps compilation parallel.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${OMB_WINE_READY_STAMP})
  set(lock)
  if(W_GUI)
    if(W_RESOURCE_LOCK AND NOT W_RESOURCE_LOCK STREQUAL OMB_SHARED_STATE_LOCK)
      message(FATAL_ERROR "${target}: a GUI test holds ${OMB_SHARED_STATE_LOCK} and no other lock")
    endif()
    set(lock RESOURCE_LOCK ${OMB_SHARED_STATE_LOCK})
  elseif(W_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${W_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED ${fixture} LABELS ${label} ${lock})
endfunction()

# Screenshots and other pictures that GUI tests keep for people to look at.
set(OMB_ARTEFACTS_DIR ${CMAKE_BINARY_DIR}/artefacts)
file(MAKE_DIRECTORY ${OMB_ARTEFACTS_DIR})

# omb_add_robot_test(name script [DEFINES NAME=VALUE...]): the UI robot
# (tools/robot) runs script under Wine on the run's Xvfb, as a GUI test
# (holding the shared-state lock, so its windows are never covered and it
# may use the settings key).
# The script sees ${BIN} (the programs), ${OUTPUT} (test-output),
# ${ARTEFACTS} and ${TESTDATA} (the folder with photos/), and the DEFINES.
function(omb_add_robot_test name script)
  cmake_parse_arguments(R "" "" "DEFINES" ${ARGN})
  set(defines)
  foreach(definition BIN=${OMB_RUNTIME_DIR} OUTPUT=${CMAKE_BINARY_DIR}/test-output
                     ARTEFACTS=${OMB_ARTEFACTS_DIR} TESTDATA=${OMB_TESTDATA_DIR} ${R_DEFINES})
    list(APPEND defines --define ${definition})
  endforeach()
  set_property(GLOBAL PROPERTY OMB_GUI_TESTS TRUE)
  add_test(NAME ${name}
    COMMAND /usr/bin/env ${OMB_WINE_ENV} /bin/sh ${OMB_WINE_SCRIPT} run --display ${OMB_XVFB_DIR}
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:ombrobot> ${defines} ${script})
  set_tests_properties(${name} PROPERTIES TIMEOUT 180 FIXTURES_REQUIRED omb_gui LABELS "GUI;Robot"
                       RESOURCE_LOCK ${OMB_SHARED_STATE_LOCK})
endfunction()
