# The Windows side of the build (mingw-w64, see mingw-w64.cmake): included by the top-level
# CMakeLists.txt when building for Windows.
#
# - GoogleTest is built from Debian's googletest sources with the cross compiler.
# - Programs and DLLs land in one folder, so the test programs find qtb.dll beside them.
# - qtb_windows_library(target) turns the shared library into qtb.dll: the version block and the
#   string table as resources, checked exports (its entry point is among the exported functions'
#   sources, qtblib/CMakeLists.txt).
# - Test programs run under Wine through scripts/wine-run (the toolchain's emulator); the tests of
#   the DLL's Windows side are qtblib/tests/win32_tests.cpp.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

if(QTB_BUILD_EXPLORER)
  message(STATUS "The explorer program is not built for Windows: its forms layer needs Qt for Windows")
  set(QTB_BUILD_EXPLORER OFF)
endif()

if(QTB_BUILD_TESTS)
  set(QTB_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources to build with the cross compiler (Debian package googletest)")
  if(NOT EXISTS ${QTB_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources at ${QTB_GOOGLETEST_SOURCE_DIR}: install the "
                        "Debian package googletest, or set QTB_GOOGLETEST_SOURCE_DIR")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  # GoogleTest's own sources are not held to this project's warning flags.
  get_directory_property(_qtb_compile_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  add_subdirectory(${QTB_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_qtb_compile_options}")
endif()

set(_qtb_windows_dir ${CMAKE_CURRENT_LIST_DIR})

# Makes the shared library `target` the Windows DLL qtb.dll.
function(qtb_windows_library target)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(rc ${binary_dir}/qtb.rc)
  # One source for the table text: strings.inc, which the POSIX build compiles in as it stands.
  add_custom_command(OUTPUT ${rc}
    COMMAND ${CMAKE_COMMAND} -DSTRINGS=${source_dir}/strings.inc -DTEMPLATE=${source_dir}/qtb.rc.in
            -DOUTPUT=${rc} -DVERSION=${PROJECT_VERSION} -P ${_qtb_windows_dir}/stringtable-rc.cmake
    DEPENDS ${source_dir}/strings.inc ${source_dir}/qtb.rc.in ${_qtb_windows_dir}/stringtable-rc.cmake
    COMMENT "Generating qtb.rc from strings.inc"
    VERBATIM)
  target_sources(${target} PRIVATE ${rc})
  # qtb.dll, not libqtb.dll; the import library stays libqtb.dll.a.
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")

  if(QTB_BUILD_TESTS)
    # The export table, read back with objdump: exactly the functions of include/qtb.h,
    # undecorated, ordinals in the alphabetical order of the names; no runtime DLL imported.
    add_test(NAME windows.dll_exports_and_imports
      COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:${target}> -DOBJDUMP=${CMAKE_OBJDUMP}
              -DHEADER=${PROJECT_SOURCE_DIR}/include/qtb.h
              -P ${_qtb_windows_dir}/check-dll-exports.cmake)
  endif()
endfunction()
