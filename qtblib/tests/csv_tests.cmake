# Tests of the CSV writer through its C++ functions (linked with qtbcore), and of the CSV exports
# through the C interface (linked with libqtb.so). They use POSIX facilities (file size limits,
# /dev/full, environment locales) and are left out of the Windows build.
if(WIN32)
  return()
endif()

qtb_add_test_program(qtb_csv_tests csv_format_tests.cpp csv_writer_tests.cpp
  LIBRARIES qtbcore LOCALES)
qtb_add_test_program(qtb_csv_export_tests csv_export_tests.cpp
  LIBRARIES qtb::qtb mkhistorylib LOCALES)
