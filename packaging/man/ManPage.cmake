# SPDX-License-Identifier: GPL-3.0-or-later
# The manual page ablagor(1) states the defaults the program is built with:
# it is made from ablagor.1.in with the ABLAGOR_DEFAULT_* values, written as
# roff text. Used by the build (packaging/CMakeLists.txt) and by its test.

# A value as roff text inside a line: a backslash is "\e", a hyphen "\-".
function(ablagor_roff_text out value)
  string(REPLACE "\\" "\\e" text "${value}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A folder below a root, "/"-joined; a root's trailing slashes do not double it.
function(ablagor_below_root out root relative)
  string(REGEX REPLACE "/+$" "" base "${root}")
  set(${out} "${base}/${relative}" PARENT_SCOPE)
endfunction()

function(ablagor_write_man_page input output revision_root source_root source_path)
  ablagor_below_root(project "${source_root}" "Projekte/Test")
  ablagor_below_root(repository "${revision_root}" "Projekte/Test")
  ablagor_roff_text(MAN_REVISION_ROOT "${revision_root}")
  ablagor_roff_text(MAN_SOURCE_ROOT "${source_root}")
  ablagor_roff_text(MAN_SOURCE_PATH "${source_path}")
  ablagor_roff_text(MAN_EXAMPLE_PROJECT "${project}")
  ablagor_roff_text(MAN_EXAMPLE_REPOSITORY "${repository}")
  configure_file("${input}" "${output}" @ONLY)
endfunction()
