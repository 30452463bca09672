# SPDX-License-Identifier: GPL-2.0-or-later
# Toolchain of the s390x cross tree (big-endian, 64-bit): Debian's gcc-s390x-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(BORVIK_CROSS_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
