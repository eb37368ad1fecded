# SPDX-License-Identifier: GPL-3.0-or-later
# The length check on a scratch tree: a file of LIMIT lines passes, one of
# LIMIT + 1 (its last line without a line end or with one, a blank line among
# them) is refused by name, and nothing else is named. A file allowed a
# higher count passes up to it and is refused one line over it.
#
#   cmake -DCHECK=<CheckFileLength.cmake> -DWORK=<scratch dir> -DLIMIT=<lines> -P RunCheck.cmake
cmake_minimum_required(VERSION 3.21)

file(REMOVE_RECURSE "${WORK}")
math(EXPR over "${LIMIT} + 1")
set(atLimit "")
foreach(i RANGE 2 ${LIMIT})
  string(APPEND atLimit "int a${i};\n")
endforeach()
# Blank lines count as any other.
file(WRITE "${WORK}/app/AtLimit.cpp" "\n${atLimit}")
file(WRITE "${WORK}/app/Over.cpp" "\n${atLimit}int last;\n")
file(WRITE "${WORK}/run/deeper/Over.h" "\n${atLimit}\n")
file(WRITE "${WORK}/run/Short.h" "#pragma once\n")
file(WRITE "${WORK}/old/Allowed.cpp" "${atLimit}\n\n")
file(WRITE "${WORK}/old/Grown.cpp" "${atLimit}\n\n\n")
math(EXPR allowed "${LIMIT} + 1")
math(EXPR grown "${LIMIT} + 2")

execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${WORK}" "-DLIMIT=${LIMIT}"
                        "-DALLOWED=old/Allowed.cpp=${allowed}|old/Grown.cpp=${allowed}" -P "${CHECK}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(output "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "The check let files of ${over} lines pass:\n${output}")
endif()
foreach(f app/Over.cpp run/deeper/Over.h)
  string(FIND "${output}" "${WORK}/${f}: ${over} lines" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The message does not name ${f} with ${over} lines:\n${output}")
  endif()
endforeach()
string(FIND "${output}" "${WORK}/old/Grown.cpp: ${grown} lines, more than ${allowed}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "The message does not name old/Grown.cpp, grown past what it was allowed:\n${output}")
endif()
foreach(f app/AtLimit.cpp run/Short.h old/Allowed.cpp)
  string(FIND "${output}" "${WORK}/${f}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "The check also refused ${f}, which is short enough:\n${output}")
  endif()
endforeach()
message(STATUS "Refused as it should be:\n${output}")
