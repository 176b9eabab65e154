# Cross-builds the library as a Windows DLL with Debian's mingw-w64 (64-bit, POSIX thread model)
# and runs the Windows test programs under Wine.
#
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# The POSIX variants of the compilers are required: the default win32 thread model of GCC 12 has
# no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QTB_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QTB_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QTB_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QTB_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QTB_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wide Windows API (RT_STRING and friends are wide), and the resource compiler reads UTF-8.
set(CMAKE_C_FLAGS_INIT "-DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-DUNICODE -D_UNICODE")
set(CMAKE_RC_FLAGS_INIT "-c 65001")

# libgcc, libstdc++ and winpthread linked in, so the DLL and the test programs need no runtime DLL
# beside them (without it a program started under Wine ends with code 53 and no message).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs (CTest and GoogleTest discovery) run through Wine, with a Wine prefix of their own
# under the build folder.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  get_filename_component(_qtb_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${_qtb_source_root}/scripts/wine-run;--prefix-root;${CMAKE_BINARY_DIR}/wine")
endif()
