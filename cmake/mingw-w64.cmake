# SPDX-License-Identifier: GPL-2.0-or-later
# Toolchain of the Windows build tree: Debian's MinGW-w64 (posix threads), the libraries built by tools/windows/build-libraries.sh.
#
#   cmake -S . -B build/windows/tree --toolchain cmake/mingw-w64.cmake \
#     -DBORVIK_WINDOWS_LIBRARIES=build/windows/libraries \
#     -DBORVIK_GLYPHS_CPP=build/generated/glyphs.cpp -DBORVIK_ASSET_DIR=build/data -DBORVIK_ICON_DIR=build/icons/hicolor
#
# `make windows` does this. The same file builds the libraries themselves
# (without BORVIK_WINDOWS_LIBRARIES they are found only in the MinGW root).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_host x86_64-w64-mingw32)
# The posix variant of the compilers: std::thread and std::mutex are winpthreads'.
set(CMAKE_C_COMPILER ${mingw_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_host}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_host}-windres)

set(BORVIK_WINDOWS_LIBRARIES "" CACHE PATH "Where tools/windows/build-libraries.sh put the Windows libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_host} ${BORVIK_WINDOWS_LIBRARIES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: the programs are single files that need no DLL of ours or of the compiler's.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# Debian's zlib for MinGW ships an import library too, which a plain search prefers.
set(ZLIB_LIBRARY /usr/${mingw_host}/lib/libz.a CACHE FILEPATH "")
if(BORVIK_WINDOWS_LIBRARIES)
  set(ENV{PKG_CONFIG_LIBDIR} ${BORVIK_WINDOWS_LIBRARIES}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  # A static library's own dependencies (SDL's system libraries) come with it.
  set(PKG_CONFIG_ARGN --static CACHE STRING "" FORCE)
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The download's programs without their symbols (the Release tree).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
# localtime_r and the other reentrant POSIX calls of MinGW's headers.
set(CMAKE_C_FLAGS_INIT "-D_POSIX_THREAD_SAFE_FUNCTIONS=200112L")
set(CMAKE_CXX_FLAGS_INIT "-D_POSIX_THREAD_SAFE_FUNCTIONS=200112L")
