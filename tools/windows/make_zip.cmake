# SPDX-License-Identifier: GPL-2.0-or-later
# Packs the Windows download: the programs, the asset set its manifest lists (and the manifest), README.txt and LICENSE.txt.
#
#   cmake -DSTAGE=DIR -DZIP=FILE -DLAUNCHER=... -DINTRO=... -DGAME=... -DFLIPLAY=... -DASSETKIT=...
#         -DDATA=DIR -DREADME=FILE -DLICENSE=FILE -P make_zip.cmake
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/data)
file(COPY_FILE ${LAUNCHER} ${STAGE}/borvik2.exe)
file(COPY_FILE ${INTRO} ${STAGE}/intro.exe)
file(COPY_FILE ${GAME} ${STAGE}/game.exe)
file(COPY_FILE ${FLIPLAY} ${STAGE}/borvik2-fliplay.exe)
file(COPY_FILE ${ASSETKIT} ${STAGE}/borvik2-assetkit.exe)
# Text files with Windows line ends, for Notepad of old.
foreach(pair "${README};README.txt" "${LICENSE};LICENSE.txt")
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${STAGE}/${to} "${text}")
endforeach()

# The set's files as its manifest names them, not what runs left in the folder.
file(STRINGS ${DATA}/borvik2.manifest lines)
file(COPY_FILE ${DATA}/borvik2.manifest ${STAGE}/data/borvik2.manifest)
foreach(line ${lines})
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE " [0-9]+$" "" name "${line}")
  file(COPY_FILE ${DATA}/${name} ${STAGE}/data/${name})
endforeach()

get_filename_component(parent ${STAGE} DIRECTORY)
get_filename_component(folder ${STAGE} NAME)
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip --mtime=2000-01-01 ${folder}
  WORKING_DIRECTORY ${parent} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot pack ${ZIP}")
endif()
