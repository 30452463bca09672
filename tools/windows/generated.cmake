# SPDX-License-Identifier: GPL-2.0-or-later
# The Windows tree's inputs made by a native tree: the font tables, the asset set and the drawn icons.
set(BORVIK_GENERATED_ELSEWHERE ON)
set(BORVIK_NATIVE_GLYPHS_CPP "" CACHE FILEPATH "The font tables a native tree generated (its generated/glyphs.cpp)")
set(BORVIK_NATIVE_DATA_DIR "" CACHE PATH "The asset set a native tree generated (its data folder)")
set(BORVIK_NATIVE_ICON_DIR "" CACHE PATH "The icons a native tree drew (its icons/hicolor)")
foreach(input BORVIK_NATIVE_GLYPHS_CPP BORVIK_NATIVE_DATA_DIR BORVIK_NATIVE_ICON_DIR)
  if(NOT ${input})
    message(FATAL_ERROR "The Windows tree needs ${input} from a native build tree (see cmake/mingw-w64.cmake)")
  endif()
endforeach()
set(BORVIK_GLYPHS_CPP ${BORVIK_NATIVE_GLYPHS_CPP})
set(BORVIK_DATA_DIR ${BORVIK_NATIVE_DATA_DIR})
set(BORVIK_ICON_DIR ${BORVIK_NATIVE_ICON_DIR})
