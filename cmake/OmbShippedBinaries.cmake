# What every program and DLL that we build for users carries, set in one place:
#
# - a version resource (product, version 2.1 with the build number, company,
#   file description, original file name): omb_version_resource();
# - for the files of the package, the compiler runtime of the win32 thread
#   model: omb_package_runtime(). The -posix compilers build everything (the
#   tests and tools need std::thread), but their runtime DLLs depend on
#   winpthreads, which imports functions that Windows XP lacks
#   (GetTickCount64). The package's binaries use Win32 threads directly and
#   need nothing of std::thread, so they link against the win32-model
#   libstdc++ and libgcc instead: same ABI, no winpthreads, and a symbol that
#   exists only in the posix runtime fails the link.
set(OMB_PRODUCT_NAME "Ombrel JPEG plug-in")
set(OMB_COMPANY "Ombrel Technologies")

# -DOMB_BUILD_NUMBER=N sets it; otherwise it is the number of commits, taken
# at each configure: it grows with every change and is the same for everyone
# who builds one commit.
if(NOT DEFINED OMB_BUILD_NUMBER)
  execute_process(COMMAND git rev-list --count HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT count MATCHES "^[0-9]+$")
    set(count 0)
  endif()
  set(OMB_BUILD_NUMBER ${count})
endif()
set(OMB_FILE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.${OMB_BUILD_NUMBER})

# omb_version_resource(target DESCRIPTION text)
function(omb_version_resource target)
  cmake_parse_arguments(V "" "DESCRIPTION" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  get_target_property(suffix ${target} SUFFIX)
  if(NOT suffix)
    if(type STREQUAL "EXECUTABLE")
      set(suffix .exe)
    else()
      set(suffix .dll)
    endif()
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(OMB_VI_FILE_TYPE VFT_APP)
  else()
    set(OMB_VI_FILE_TYPE VFT_DLL)
  endif()
  get_target_property(prefix ${target} PREFIX)
  if(NOT prefix OR type STREQUAL "EXECUTABLE")
    set(prefix "")
  endif()
  set(OMB_VI_FILE_NAME ${prefix}${name}${suffix})
  set(OMB_VI_INTERNAL_NAME ${prefix}${name})
  set(OMB_VI_DESCRIPTION ${V_DESCRIPTION})
  set(OMB_VI_DOTS ${OMB_FILE_VERSION})
  string(REPLACE "." "," OMB_VI_COMMAS ${OMB_FILE_VERSION})
  set(rc ${PROJECT_BINARY_DIR}/version_info/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_info.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

if(OMB_WINDOWS)
  # The win32-model compiler is the same driver under another name; it
  # reports where its runtime lives.
  string(REGEX REPLACE "-posix$" "-win32" win32_compiler ${CMAKE_CXX_COMPILER})
  if(win32_compiler STREQUAL CMAKE_CXX_COMPILER OR NOT EXISTS ${win32_compiler})
    message(FATAL_ERROR "no win32 thread model compiler beside ${CMAKE_CXX_COMPILER}")
  endif()
  execute_process(COMMAND ${win32_compiler} -print-file-name=libstdc++.dll.a
    OUTPUT_VARIABLE import_library OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(OMB_PACKAGE_RUNTIME_LIB_DIR "${import_library}" DIRECTORY)
  set(OMB_PACKAGE_RUNTIME_DLLS)
  foreach(dll libgcc_s_dw2-1.dll libstdc++-6.dll)
    set(path ${OMB_PACKAGE_RUNTIME_LIB_DIR}/${dll})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "win32 thread model runtime ${path} not found")
    endif()
    list(APPEND OMB_PACKAGE_RUNTIME_DLLS ${path})
  endforeach()
endif()

# omb_package_runtime(target): links target against the package's runtime.
function(omb_package_runtime target)
  target_link_options(${target} PRIVATE -L${OMB_PACKAGE_RUNTIME_LIB_DIR})
endfunction()
