# SPDX-License-Identifier: GPL-2.0-or-later
# Builds fontgen and generates the CP866 glyph tables of the platform (BORVIK_GLYPHS_CPP) from Debian's console fonts.
set(BORVIK_CONSOLEFONTS_DIR /usr/share/consolefonts CACHE PATH "Folder of the console-setup-linux fonts")
# In order of preference; later fonts supply only what earlier ones lack.
set(BORVIK_FONTS_8X16 ${BORVIK_CONSOLEFONTS_DIR}/FullCyrSlav-VGA16.psf.gz ${BORVIK_CONSOLEFONTS_DIR}/Uni2-VGA16.psf.gz)
set(BORVIK_FONTS_8X8 ${BORVIK_CONSOLEFONTS_DIR}/FullCyrSlav-VGA8.psf.gz ${BORVIK_CONSOLEFONTS_DIR}/Uni2-VGA8.psf.gz)

foreach(font ${BORVIK_FONTS_8X16} ${BORVIK_FONTS_8X8})
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "Console font ${font} is missing: install the console-setup-linux package")
  endif()
endforeach()

add_executable(fontgen ${CMAKE_CURRENT_LIST_DIR}/fontgen.cpp)
borvik_source_root(fontgen)
target_link_libraries(fontgen PRIVATE ZLIB::ZLIB)
# The generator is a build tool: keep it out of the programs' bin folder.
set_target_properties(fontgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

get_filename_component(glyphs_dir ${BORVIK_GLYPHS_CPP} DIRECTORY)
add_custom_command(
  OUTPUT ${BORVIK_GLYPHS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${glyphs_dir}
  COMMAND fontgen ${BORVIK_GLYPHS_CPP} --16 ${BORVIK_FONTS_8X16} --8 ${BORVIK_FONTS_8X8}
  DEPENDS fontgen ${BORVIK_FONTS_8X16} ${BORVIK_FONTS_8X8}
  COMMENT "Generating the CP866 glyph tables"
  VERBATIM)
