# Installs the library into a scratch prefix, builds a C host against the installed tree with
# find_package(qtb), and runs it on a history file.
# -D: BUILD_DIR, PREFIX, HOST_SOURCE_DIR, HOST_SOURCE, HISTORY, GENERATOR, VERSION (the project's)
file(REMOVE_RECURSE ${PREFIX} ${PREFIX}-host)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component Unspecified
  RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "install failed: ${result}")
endif()
file(GLOB_RECURSE installed_libraries ${PREFIX}/*/libqtb.so.${VERSION})
if(NOT installed_libraries)
  message(FATAL_ERROR "libqtb.so.${VERSION} not installed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${HOST_SOURCE_DIR} -B ${PREFIX}-host -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${PREFIX} -DQTB_HOST_SOURCE=${HOST_SOURCE} -DQTB_VERSION=${VERSION}
  RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "configuring the host failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${PREFIX}-host RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "building the host failed: ${result}")
endif()
execute_process(COMMAND ${PREFIX}-host/c_host ${HISTORY} RESULT_VARIABLE result OUTPUT_VARIABLE output)
if(result)
  message(FATAL_ERROR "the host failed: ${result}")
endif()
message(STATUS "host: ${output}")
