# The shared library libqtb.so: the exported functions (qtbexports) over qtbcore. Included from
# qtblib/CMakeLists.txt once both exist.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(qtb SHARED)
# The name hosts link through find_package(qtb); in this tree too, so a misspelling fails here.
add_library(qtb::qtb ALIAS qtb)
# Its hosts see the C header alone, never the internals.
target_link_libraries(qtb PRIVATE qtbexports qtbcore)
target_include_directories(qtb PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(qtb PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/include/qtb.h)
if(NOT WIN32)
  # Template code of the standard library would otherwise be exported too.
  target_link_options(qtb PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/qtb.map -Wl,--no-undefined)
  set_property(TARGET qtb APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/qtb.map)
endif()

install(TARGETS qtb EXPORT qtbTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT qtbTargets NAMESPACE qtb:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qtb)
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/qtbConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/qtbConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qtb)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/qtbConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qtbConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/qtbConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qtb)
