# Cross-builds the Windows x64 module with Debian's MinGW-w64 (posix thread
# model: std::thread and std::mutex need it).
#
#   cmake -S . -B build-win -G Ninja \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
#       -DZEPH_WINDOWS_SYSROOT=<folder with the MinGW builds of libpng and libjpeg>
#
# JUCE's CMake package and its juceaide are host tools: juceaide runs on the
# build machine while the code it generates is compiled for Windows, so package
# lookups may fall back to the host, while headers and libraries come only from
# the MinGW tree and our sysroot.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEPH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEPH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEPH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEPH_MINGW_TRIPLE}-windres)

# Try-compile projects see the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZEPH_WINDOWS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEPH_MINGW_TRIPLE})
if(ZEPH_WINDOWS_SYSROOT)
    list(APPEND CMAKE_FIND_ROOT_PATH "${ZEPH_WINDOWS_SYSROOT}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Debian installs JUCE's package below the multiarch folder, which a Windows
# target does not search on its own.
list(APPEND CMAKE_PREFIX_PATH /usr/lib/x86_64-linux-gnu/cmake)

# No MinGW run-time DLLs next to the module: libgcc, libstdc++ and
# winpthreads are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Lets CTest run the cross-built test programs.
find_program(ZEPH_WINE64 NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZEPH_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${ZEPH_WINE64}")
endif()
