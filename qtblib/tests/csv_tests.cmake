# Tests of the CSV writer (through its C++ functions) and of the CSV exports (through the C
# interface of the shared library): one executable. They use POSIX facilities (file size limits,
# /dev/full, environment locales made with localedef) and are left out of the Windows build.
if(WIN32)
  return()
endif()

set(QTB_CSV_LOCALE_DIR ${CMAKE_CURRENT_BINARY_DIR}/csv-locales)
add_executable(qtb_csv_tests
  csv_format_tests.cpp
  csv_writer_tests.cpp
  csv_export_tests.cpp
)
target_link_libraries(qtb_csv_tests PRIVATE qtbcore qtb mkhistorylib GTest::gtest_main)
target_compile_definitions(qtb_csv_tests PRIVATE QTB_TEST_LOCALE_DIR="${QTB_CSV_LOCALE_DIR}")

# The German locale, which the system may lack, made with localedef into the build tree once;
# the tests point LOCPATH there.
add_test(NAME qtb_csv_locales
  COMMAND sh -c "test -f \"$0/de_DE.UTF-8/LC_NUMERIC\" || { mkdir -p \"$0\" && localedef -i de_DE -f UTF-8 \"$0/de_DE.UTF-8\" || test -f \"$0/de_DE.UTF-8/LC_NUMERIC\"; }"
          ${QTB_CSV_LOCALE_DIR})
set_tests_properties(qtb_csv_locales PROPERTIES FIXTURES_SETUP qtb_csv_locales)
gtest_discover_tests(qtb_csv_tests DISCOVERY_TIMEOUT 60
  PROPERTIES FIXTURES_REQUIRED qtb_csv_locales)
