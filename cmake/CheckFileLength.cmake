# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a file below SOURCE_DIR has more than LIMIT lines (counted as
# wc -l counts them: by their line ends), naming each such file with its
# count. A file that long has outgrown its one job: split it by job.
# ALLOWED names files (relative to SOURCE_DIR) that are over the limit
# already, each with the count it may not pass, until they are split.
#
#   cmake -DSOURCE_DIR=<dir> -DLIMIT=<lines> [-DALLOWED=a.cpp=812|b/c.h=750] -P CheckFileLength.cmake
cmake_minimum_required(VERSION 3.21)

if(NOT LIMIT MATCHES "^[0-9]+$")
  message(FATAL_ERROR "CheckFileLength: LIMIT must be a number of lines, not \"${LIMIT}\"")
endif()
string(REPLACE "|" ";" allowances "${ALLOWED}")
file(GLOB_RECURSE files LIST_DIRECTORIES false "${SOURCE_DIR}/*")
list(SORT files)
set(faults "")
foreach(f ${files})
  file(READ "${f}" content HEX)
  # Hex pairs start at even offsets; "0a" at an odd one straddles two bytes.
  string(REGEX MATCHALL "([0-9a-f][0-9a-f])" bytes "${content}")
  list(FILTER bytes INCLUDE REGEX "^0a$")
  list(LENGTH bytes lines)
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${f}")
  set(ceiling ${LIMIT})
  foreach(allowance ${allowances})
    if(allowance MATCHES "^(.*)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL relative)
      set(ceiling ${CMAKE_MATCH_2})
    endif()
  endforeach()
  if(lines GREATER ceiling)
    # One unwrapped line each, which a reader (and the check's own test) can search.
    message(NOTICE "${f}: ${lines} lines, more than ${ceiling}")
    set(faults TRUE)
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "The files above are too long: split them by job.")
endif()
