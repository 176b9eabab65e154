# How test programs are added: included by the top-level CMakeLists.txt when tests are built.
#
#   qtb_add_test_program(<target> <sources...> [LIBRARIES <libs...>] [GUI] [LOCALES]
#                        [TIME_ZONES <zones...>] [DISCOVERY_TIMEOUT <seconds>])
#
# builds a GoogleTest program that links tests/support (testsupport) and registers its tests with
# CTest one by one, under GoogleTest's own names: a value-parameterised test is named by the name
# generator of its INSTANTIATE_TEST_SUITE_P (every one has one), never by its printed parameter,
# so the names are short and the same in every build.
#   GUI         its main() makes a QApplication on Qt's offscreen platform (testsupport_gui);
#               otherwise GoogleTest's own main().
#   LOCALES     its tests run after the locales the tests choose are made (testsupport::UserLocale).
#   TIME_ZONES  its tests are registered once per time zone (TZ), each name with the zone's suffix.

function(qtb_add_test_program target)
  cmake_parse_arguments(PARSE_ARGV 1 TEST "GUI;LOCALES" "DISCOVERY_TIMEOUT" "LIBRARIES;TIME_ZONES")
  add_executable(${target} ${TEST_UNPARSED_ARGUMENTS})
  if(TEST_GUI)
    set(main testsupport_gui)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${target} PRIVATE ${TEST_LIBRARIES} testsupport ${main})

  if(NOT TEST_DISCOVERY_TIMEOUT)
    set(TEST_DISCOVERY_TIMEOUT 60)
  endif()
  set(properties "")
  if(TEST_LOCALES)
    list(APPEND properties FIXTURES_REQUIRED test_locales)
  endif()
  if(NOT TEST_TIME_ZONES)
    gtest_discover_tests(${target} NO_PRETTY_VALUES DISCOVERY_TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
      PROPERTIES ${properties})
  endif()
  foreach(zone IN LISTS TEST_TIME_ZONES)
    string(REPLACE "/" "_" suffix "${zone}")
    gtest_discover_tests(${target} NO_PRETTY_VALUES TEST_SUFFIX ".${suffix}" DISCOVERY_TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
      PROPERTIES ENVIRONMENT "TZ=${zone}" ${properties})
  endforeach()
endfunction()
