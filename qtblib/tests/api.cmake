# Tests of the C interface: linked against libqtb.so only (plus the fixture writer).
set(api_test_sources api_tests.cpp)
if(NOT WIN32)
  # Reads the dynamic symbol table and binds with dlopen; the Windows build checks the DLL's
  # export table with objdump instead (cmake/check-dll-exports.cmake).
  list(APPEND api_test_sources api_exports_tests.cpp)
endif()
qtb_add_test_program(qtb_api_tests ${api_test_sources} LIBRARIES qtb::qtb mkhistorylib ${CMAKE_DL_LIBS})
target_compile_definitions(qtb_api_tests PRIVATE QTB_LIBRARY_FILE="$<TARGET_FILE:qtb::qtb>")

# A plain C host: the header compiles as C and the library links on its own.
add_executable(qtb_c_host c_host.c)
target_link_libraries(qtb_c_host PRIVATE qtb::qtb)
set(sample ${CMAKE_CURRENT_BINARY_DIR}/c_host_sample.qtb)
add_test(NAME c_host.make_sample COMMAND mkhistory --count 10 ${sample})
set_tests_properties(c_host.make_sample PROPERTIES FIXTURES_SETUP c_host_sample)
add_test(NAME c_host.reads_a_file COMMAND qtb_c_host ${sample})
set_tests_properties(c_host.reads_a_file PROPERTIES FIXTURES_REQUIRED c_host_sample)

# A host built against the installed tree with find_package(qtb) (a native build only: the host
# is built and run on this machine).
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME install.host_finds_the_library_with_find_package
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/installed
      -DHOST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/host
      -DHOST_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/c_host.c
      -DHISTORY=${sample}
      -DGENERATOR=${CMAKE_GENERATOR}
      -DVERSION=${PROJECT_VERSION}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/installed_host.cmake)
  set_tests_properties(install.host_finds_the_library_with_find_package PROPERTIES
    FIXTURES_REQUIRED c_host_sample)
endif()
