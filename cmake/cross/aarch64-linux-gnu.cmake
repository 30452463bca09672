# SPDX-License-Identifier: GPL-2.0-or-later
# Toolchain of the arm64 cross tree (little-endian, 64-bit): Debian's gcc-aarch64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BORVIK_CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
