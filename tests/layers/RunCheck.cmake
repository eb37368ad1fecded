# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the layer check, as the configure step does, on a copy of a fixture
# tree and judges its verdict. With REFUSED (files relative to the layers'
# folder, separated by "|") the check must fail, and its message must name
# each of those files, and no other, with REASON; without, it must pass.
#
#   cmake -DCHECK=<CheckLayers.cmake> -DFIXTURE=<fixture dir> -DLAYERS=<its layers' folder, relative>
#         -DWORK=<scratch dir> -DQTCORE_DIR=<dir> [-DREFUSED=a.cpp|b.h -DREASON=<text>] -P RunCheck.cmake
#
# In the copy, @QT_INCLUDE_ROOT@ and @FIXTURE_ROOT@ stand for Qt's include
# folder and the copy's layers' folder, so that a fixture can hold absolute
# paths.
cmake_minimum_required(VERSION 3.21)

file(REMOVE_RECURSE "${WORK}")
get_filename_component(QT_INCLUDE_ROOT "${QTCORE_DIR}" DIRECTORY)
set(FIXTURE_ROOT "${WORK}/${LAYERS}")
cmake_path(NORMAL_PATH FIXTURE_ROOT)
string(REGEX REPLACE "/$" "" FIXTURE_ROOT "${FIXTURE_ROOT}")
file(GLOB_RECURSE files RELATIVE "${FIXTURE}" "${FIXTURE}/*")
foreach(f ${files})
  configure_file("${FIXTURE}/${f}" "${WORK}/${f}" @ONLY)
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${FIXTURE_ROOT}" "-DQTCORE_DIR=${QTCORE_DIR}" -P "${CHECK}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(output "${out}${err}")
# One line per refused include: "<file>: <reason> (<directive>)".
string(REPLACE ";" "," output "${output}")
string(REGEX MATCHALL "${FIXTURE_ROOT}/[^\n]*" named "${output}")

if(NOT DEFINED REFUSED)
  if(NOT result EQUAL 0 OR named)
    message(FATAL_ERROR "The check refused what a layer may include:\n${output}")
  endif()
  return()
endif()

if(result EQUAL 0)
  message(FATAL_ERROR "The check let the tree pass; it should refuse ${REFUSED}.\n${output}")
endif()
string(REPLACE "|" ";" expected "${REFUSED}")
foreach(f ${expected})
  string(FIND "${output}" "${FIXTURE_ROOT}/${f}: ${REASON}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The message does not say \"${f}: ${REASON}\":\n${output}")
  endif()
endforeach()
foreach(line ${named})
  string(REGEX REPLACE ": .*" "" file "${line}")
  file(RELATIVE_PATH file "${FIXTURE_ROOT}" "${file}")
  if(NOT file IN_LIST expected)
    message(FATAL_ERROR "The check also refused ${file}, which keeps the rules:\n${output}")
  endif()
endforeach()
message(STATUS "Refused as it should be:\n${output}")
