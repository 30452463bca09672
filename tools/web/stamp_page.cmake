# SPDX-License-Identifier: GPL-2.0-or-later
# Stamps a built page with its version and writes its files pre-compressed: cmake -DDIR=<page> -DSOURCE=<tools/web> -P stamp_page.cmake
#
# The version is a hash of every file the page is made of (the page and the
# worker as written in SOURCE, the rest as built in DIR). index.html and
# sw.js are written into DIR with the version (and the worker with the file
# list) in place of @BORVIK_VERSION@ and @BORVIK_FILES@; then every file gets
# a .gz (gzip -9) and a .br (brotli) beside it, for servers that send them as
# they are. Each file is written whole: to a temporary name, then renamed.
cmake_minimum_required(VERSION 3.20)
if(NOT DIR OR NOT SOURCE)
  message(FATAL_ERROR "usage: cmake -DDIR=<page> -DSOURCE=<tools/web> -P stamp_page.cmake")
endif()
find_program(GZIP gzip REQUIRED)
find_program(BROTLI brotli REQUIRED)

# What the worker keeps: every file of the page.
set(files index.html page.js speaker-worklet.js borvik2.js borvik2.wasm borvik2.data borvik2.webmanifest
    icon-192.png icon-512.png)
set(fingerprint "")
foreach(file ${files} sw.js)
  if(file STREQUAL "index.html" OR file STREQUAL "sw.js")
    set(from ${SOURCE}/${file})
  else()
    set(from ${DIR}/${file})
  endif()
  if(NOT EXISTS ${from})
    message(FATAL_ERROR "the page lacks ${from}")
  endif()
  file(SHA256 ${from} hash)
  string(APPEND fingerprint "${file} ${hash}\n")
endforeach()
string(SHA256 version "${fingerprint}")
string(SUBSTRING ${version} 0 16 version)

set(quoted "")
foreach(file ${files})
  list(APPEND quoted "'${file}'")
endforeach()
list(JOIN quoted ", " file_list)

function(write_whole name text)
  file(WRITE ${DIR}/${name}.part "${text}")
  file(RENAME ${DIR}/${name}.part ${DIR}/${name})
endfunction()
foreach(file index.html sw.js)
  file(READ ${SOURCE}/${file} text)
  string(REPLACE "@BORVIK_VERSION@" "${version}" text "${text}")
  string(REPLACE "@BORVIK_FILES@" "${file_list}" text "${text}")
  write_whole(${file} "${text}")
endforeach()

foreach(file ${files} sw.js)
  foreach(kind gz br)
    if(kind STREQUAL "gz")
      set(command ${GZIP} -9 -n -c ${DIR}/${file})
    else()
      set(command ${BROTLI} -q 11 -c ${DIR}/${file})
    endif()
    execute_process(COMMAND ${command} OUTPUT_FILE ${DIR}/${file}.${kind}.part RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "could not compress ${file} (${kind})")
    endif()
    file(RENAME ${DIR}/${file}.${kind}.part ${DIR}/${file}.${kind})
  endforeach()
endforeach()
message(STATUS "The page's version: ${version}")
