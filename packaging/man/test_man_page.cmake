# SPDX-License-Identifier: GPL-3.0-or-later
# The manual page states the defaults it is built with. Checks the page this
# build made (BUILT) against this build's defaults, and writes the page from
# TEMPLATE once more with a site's defaults into WORK_DIR: each default stands
# in the page as roff text, nothing of the built-in defaults or of the
# template's placeholders is left, and groff, where it is installed, reads
# the page without a warning and shows the values as they are.
include(${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake)
set(problems "")

# The roff lines that name the defaults, for a page made with these values.
function(expected_lines out revision_root source_root source_path)
  ablagor_below_root(project "${source_root}" "Projekte/Test")
  ablagor_below_root(repository "${revision_root}" "Projekte/Test")
  foreach(name revision_root source_root source_path project repository)
    ablagor_roff_text(${name} "${${name}}")
  endforeach()
  set(${out}
      "\n.B pathRevisionRoot\n"
      "\nVorgabe \\fI${revision_root}\\fP.\n.TP\n.B pathSourceRoot\n"
      "\nVorgabe \\fI${source_root}\\fP.\n"
      "ohne Argument ist es\n\\fI${source_path}\\fP."
      "(Quell\\-Root\n\\fI${source_root}\\fP, Revisions\\-Root \\fI${revision_root}\\fP) wird aus\n\\fI${project}\\fP das Repository\n\\fI${repository}\\fP."
      PARENT_SCOPE)
endfunction()

function(check_page page revision_root source_root source_path)
  file(READ "${page}" text)
  expected_lines(lines "${revision_root}" "${source_root}" "${source_path}")
  foreach(line IN LISTS lines)
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
      string(APPEND problems "${page}: does not say\n${line}\n")
    endif()
  endforeach()
  if(text MATCHES "@MAN_[A-Z_]+@")
    string(APPEND problems "${page}: a placeholder is left: ${CMAKE_MATCH_0}\n")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

check_page("${BUILT}" "${REVISION_ROOT}" "${SOURCE_ROOT}" "${SOURCE_PATH}")

# A site's defaults, with what roff would read as its own: hyphens, a
# backslash, a root with a trailing slash.
set(site_revision "/srv/ablage-nord/Revisionen")
set(site_source "/srv/dev/")
set(site_path "/srv/dev/Kunde\\Test")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(site_page "${WORK_DIR}/ablagor.1")
ablagor_write_man_page("${TEMPLATE}" "${site_page}" "${site_revision}" "${site_source}" "${site_path}")
check_page("${site_page}" "${site_revision}" "${site_source}" "${site_path}")
file(READ "${site_page}" site_text)
if(site_text MATCHES "~/Revisionen")
  string(APPEND problems "${site_page}: still names the built-in default ~/Revisionen\n")
endif()

find_program(GROFF groff)
if(GROFF)
  # Plain text: no overstrike for bold and italics, no escape sequences.
  execute_process(COMMAND "${GROFF}" -man -Tutf8 -ww -K utf8 -P-cbou "${site_page}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE shown ERROR_VARIABLE warnings)
  if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
    string(APPEND problems "groff on ${site_page}: ${rc}\n${warnings}\n")
  endif()
  string(REGEX REPLACE "[ \n]+" " " plain "${shown}")
  foreach(value "/srv/ablage-nord/Revisionen" "/srv/dev/Projekte/Test" "/srv/ablage-nord/Revisionen/Projekte/Test"
                "/srv/dev/Kunde\\Test")
    string(FIND "${plain}" "${value}" at)
    if(at EQUAL -1)
      string(APPEND problems "groff does not show ${value}:\n${plain}\n")
    endif()
  endforeach()
endif()

if(problems)
  message(FATAL_ERROR "${problems}")
endif()
message(STATUS "the manual page states the defaults it is built with")
