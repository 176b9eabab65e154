# Real faults (a disk that fills, outputs that cannot be written, a history file the user may not
# write, a file cut by another writer or locked by another process, /proc files) and the load test
# (converters and editors on many threads, bars rewritten beside their readers), through the C
# interface of libqtb.so. POSIX only: they use file size limits, /dev/full, mount namespaces, other
# users, truncate, record locks and /proc.
if(WIN32)
  return()
endif()
find_package(Threads REQUIRED)

qtb_add_test_program(qtb_fault_tests fault_tests.cpp resumed_read_tests.cpp LIBRARIES qtb::qtb mkhistorylib)
qtb_add_test_program(qtb_load_tests load_tests.cpp LIBRARIES qtb::qtb mkhistorylib Threads::Threads)
qtb_add_test_program(qtb_alloc_fault_tests alloc_fault_tests.cpp LIBRARIES qtb::qtb mkhistorylib)
