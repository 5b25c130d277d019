# Cross-builds the Windows program with Debian's MinGW-w64 (the posix
# thread model, for std::thread), linked statically, so that tallex.exe
# needs no DLL beside it:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Tests run under Wine (CMAKE_CROSSCOMPILING_EMULATOR), when it is there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TALLEX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALLEX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLEX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLEX_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TALLEX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
find_program(TALLEX_WINE wine)
if(TALLEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLEX_WINE})
endif()
