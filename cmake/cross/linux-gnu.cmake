# SPDX-License-Identifier: GPL-2.0-or-later
# What the cross toolchains share: Debian's cross compiler for BORVIK_CROSS_TRIPLET, static programs, and the libraries taken from a sysroot of that architecture's Debian packages.
#
# A cross tree builds only the two programs, headless (BORVIK_PROGRAMS_ONLY),
# from the font tables a native tree generated; tools/dev/cross-test.sh makes
# the sysroot, configures the tree and runs the programs under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${BORVIK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${BORVIK_CROSS_TRIPLET}-g++)

# libpng and zlib of the target, unpacked from its Debian packages (their
# static archives: the programs are linked statically, so qemu-user runs them
# without the target's shared libraries).
set(BORVIK_CROSS_SYSROOT "" CACHE PATH "The unpacked -dev packages of the target (usr/include, usr/lib/<triplet>)")
set(CMAKE_FIND_ROOT_PATH ${BORVIK_CROSS_SYSROOT} /usr/${BORVIK_CROSS_TRIPLET})
set(CMAKE_LIBRARY_ARCHITECTURE ${BORVIK_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(BORVIK_PROGRAMS_ONLY ON CACHE BOOL "Only the programs, headless, from a native tree's font tables")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR})
