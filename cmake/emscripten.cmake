# SPDX-License-Identifier: GPL-2.0-or-later
# Toolchain of the page's build tree: Debian's emscripten (or any other whose em++ is on PATH), with its optimizer's Node.js modules found.
#
#   cmake -S . -B build/page-tree --toolchain cmake/emscripten.cmake \
#     -DBORVIK_GLYPHS_CPP=build/generated/glyphs.cpp -DBORVIK_ASSET_DIR=build/data \
#     -DBORVIK_PAGE_KEYS_JS=build/generated/page_keys.js
#
# The native tree does this itself (its `page` target); by hand, the two
# settings name the font tables and the asset set a native build made.
find_program(BORVIK_EMXX em++ REQUIRED)
# em++ is a link to (Debian) or a file beside (emsdk) the emscripten folder that holds CMake's platform file.
file(REAL_PATH ${BORVIK_EMXX} emxx_file)
get_filename_component(emscripten_dir ${emxx_file} DIRECTORY)
include(${emscripten_dir}/cmake/Modules/Platform/Emscripten.cmake)

# The link runs emscripten's JavaScript optimizer, which Debian's emscripten
# lets find its modules (acorn) only through NODE_PATH.
set(BORVIK_NODE_PATH /usr/share/nodejs CACHE PATH "Where the emscripten optimizer's Node.js modules live")
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${BORVIK_NODE_PATH})
