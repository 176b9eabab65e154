# Real faults (a disk that fills, outputs that cannot be written, a history file the user may not
# write, a file cut by another writer) and the load test (converters and editors on many threads),
# through the C interface of libqtb.so. POSIX only: they use file size limits, /dev/full, mount
# namespaces, other users and truncate.
if(WIN32 OR NOT TARGET qtb)
  return()
endif()
find_package(Threads REQUIRED)

add_executable(qtb_fault_tests fault_tests.cpp)
target_link_libraries(qtb_fault_tests PRIVATE qtb mkhistorylib GTest::gtest_main)
gtest_discover_tests(qtb_fault_tests DISCOVERY_TIMEOUT 60)

add_executable(qtb_load_tests load_tests.cpp)
target_link_libraries(qtb_load_tests PRIVATE qtb mkhistorylib GTest::gtest_main Threads::Threads)
gtest_discover_tests(qtb_load_tests DISCOVERY_TIMEOUT 60)
