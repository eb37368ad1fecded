# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package into WORK_DIR and checks its file list and fields,
# its documentation and bash completion, and, where lintian is installed
# (LINTIAN), that lintian finds no error and no warning left without a reason.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" -G DEB --config "${CPACK_CONFIG}" -B "${WORK_DIR}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}")
endif()
file(GLOB debs "${WORK_DIR}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${WORK_DIR}, found: ${debs}")
endif()

execute_process(COMMAND "${DPKG_DEB}" -c "${debs}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c failed")
endif()
string(REPLACE "\n" ";" lines "${listing}")

# x: must be executable (programs, the Dolphin service menu, the Nautilus script).
set(expected
  "x usr/bin/ablagor"
  "x usr/bin/ablagor-integrate"
  "x usr/libexec/ablagor/ablagor-window"
  "- usr/share/applications/ablagor.desktop"
  "- usr/share/metainfo/de.ablagor.Ablagor.metainfo.xml"
  "- usr/share/icons/hicolor/scalable/apps/ablagor.svg"
  "x usr/share/kio/servicemenus/ablagor.desktop"
  "x usr/share/ablagor/nautilus/Mit Ablagor versionieren"
  "- usr/share/ablagor/thunar/thunar-uca-ablagor.xml"
  "- usr/share/doc/ablagor/copyright"
  "- usr/share/doc/ablagor/changelog.Debian.gz"
  "- usr/share/man/man1/ablagor.1.gz"
  "- usr/share/man/man1/ablagor-integrate.1.gz"
  "- usr/share/bash-completion/completions/ablagor"
  "- usr/share/bash-completion/completions/ablagor-integrate"
  "- usr/share/lintian/overrides/ablagor")
foreach(size 16 32 48 64 128 256)
  list(APPEND expected "- usr/share/icons/hicolor/${size}x${size}/apps/ablagor.png")
endforeach()

set(problems "")
foreach(entry IN LISTS expected)
  string(SUBSTRING "${entry}" 0 1 kind)
  string(SUBSTRING "${entry}" 2 -1 path)
  set(found "")
  foreach(line IN LISTS lines)
    string(LENGTH "${line}" n)
    string(LENGTH " ./${path}" m)
    if(n GREATER_EQUAL m)
      math(EXPR start "${n} - ${m}")
      string(SUBSTRING "${line}" ${start} -1 tail)
      if(tail STREQUAL " ./${path}")
        set(found "${line}")
        break()
      endif()
    endif()
  endforeach()
  if(NOT found)
    string(APPEND problems "missing: ${path}\n")
  elseif(NOT found MATCHES "^-")
    string(APPEND problems "not a plain file: ${found}\n")
  elseif(kind STREQUAL "x" AND NOT found MATCHES "^-rwxr-xr-x")
    string(APPEND problems "not executable: ${found}\n")
  endif()
endforeach()

execute_process(COMMAND "${DPKG_DEB}" -f "${debs}" Package Version Depends OUTPUT_VARIABLE fields)
if(NOT fields MATCHES "Package: ablagor\n")
  string(APPEND problems "wrong package name: ${fields}\n")
endif()
# The libraries, and what makes it look and read right.
foreach(dependency libqt6core6 libqt6gui6 libqt6widgets6 xdg-utils fonts-liberation2 qt6-translations-l10n)
  if(NOT fields MATCHES "Depends:[^\n]*[ ,]${dependency}[ ,(\n]")
    string(APPEND problems "no dependency on ${dependency}: ${fields}\n")
  endif()
endforeach()
string(REGEX MATCH "Version: ([^\n]*)" _ "${fields}")
set(version "${CMAKE_MATCH_1}")

# No maintainer scripts: removing the package never touches the users' homes.
execute_process(COMMAND "${DPKG_DEB}" --ctrl-tarfile "${debs}" OUTPUT_FILE "${WORK_DIR}/control.tar")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${WORK_DIR}/control.tar" OUTPUT_VARIABLE members)
foreach(script preinst postinst prerm postrm)
  if(members MATCHES "(^|/|\n)${script}\n")
    string(APPEND problems "a maintainer script ${script}: the package must not change users' homes\n")
  endif()
endforeach()

execute_process(COMMAND "${DPKG_DEB}" -x "${debs}" "${WORK_DIR}/root")
set(root "${WORK_DIR}/root")

# The changelog starts with this very version; the manual pages are whole.
find_program(GZIP gzip)
if(GZIP)
  execute_process(COMMAND "${GZIP}" -dc "${root}/usr/share/doc/ablagor/changelog.Debian.gz" OUTPUT_VARIABLE changelog)
  if(NOT changelog MATCHES "^ablagor \\(${version}\\) ")
    string(APPEND problems "the changelog does not start with version ${version}:\n${changelog}\n")
  endif()
  foreach(page ablagor ablagor-integrate)
    execute_process(COMMAND "${GZIP}" -dc "${root}/usr/share/man/man1/${page}.1.gz" OUTPUT_VARIABLE man)
    string(TOUPPER "${page}" title)
    if(NOT man MATCHES "\n\\.TH ${title} 1 " OR NOT man MATCHES "\n\\.SH OPTIONEN\n")
      string(APPEND problems "manual page ${page}(1) has no title or no options\n")
    endif()
  endforeach()
endif()
file(READ "${root}/usr/share/doc/ablagor/copyright" copyright)
if(NOT copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
  string(APPEND problems "the copyright file is not in the machine-readable format\n")
endif()

# Bash completion: every option of the packaged program's --help is offered
# for "--" (with stand-ins for bash-completion's helpers), and a folder after
# the options.
find_program(BASH bash)
if(BASH)
  foreach(program ablagor ablagor-integrate)
    execute_process(COMMAND "${root}/usr/bin/${program}" --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
    string(REGEX MATCHALL "(^|[ ,])--[a-z-]+" options "${help}")
    list(TRANSFORM options REPLACE "^[ ,]" "")
    list(REMOVE_DUPLICATES options)
    list(SORT options)
    string(REPLACE "-" "_" function "_${program}")
    set(stub "_init_completion() { cur=\${COMP_WORDS[COMP_CWORD]}; prev=\${COMP_WORDS[COMP_CWORD-1]}; \
words=(\"\${COMP_WORDS[@]}\"); cword=\$COMP_CWORD; }; _filedir() { COMPREPLY=(FOLDER); }; \
. \"$0\"; complete() { :; }; COMP_WORDS=(${program} --); COMP_CWORD=1; ${function}; \
printf '%s\\n' \"\${COMPREPLY[@]}\" | sort; COMP_WORDS=(${program} --make-version x); COMP_CWORD=2; \
COMPREPLY=(); ${function}; echo \"after: \${COMPREPLY[*]}\"")
    execute_process(COMMAND "${BASH}" -c "${stub}" "${root}/usr/share/bash-completion/completions/${program}"
                    OUTPUT_VARIABLE offered ERROR_VARIABLE offeredErr RESULT_VARIABLE rc)
    string(REGEX REPLACE "\nafter: .*" "" offeredOptions "${offered}")
    string(REPLACE "\n" ";" offeredOptions "${offeredOptions}")
    list(SORT offeredOptions)
    if(NOT rc EQUAL 0 OR NOT offeredOptions STREQUAL options OR NOT options)
      string(APPEND problems "bash completion of ${program}: offers \"${offeredOptions}\", --help lists \"${options}\" ${offeredErr}\n")
    endif()
    if(program STREQUAL "ablagor" AND NOT offered MATCHES "after: FOLDER")
      string(APPEND problems "bash completion of ablagor offers no folder after the options: ${offered}\n")
    endif()
  endforeach()
endif()

# The installed tree as AppStream sees it: the metainfo names a desktop file
# and an icon that the package must carry.
if(APPSTREAMCLI)
  execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net "${WORK_DIR}/root"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(APPEND problems "appstreamcli validate-tree:\n${out}\n")
  endif()
endif()

# Lintian: no error, and no warning without an override that gives its reason.
if(LINTIAN)
  execute_process(COMMAND "${LINTIAN}" --fail-on error,warning --tag-display-limit 0 "${debs}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(APPEND problems "lintian:\n${out}\n")
  else()
    message(STATUS "lintian: no error or warning\n${out}")
  endif()
else()
  message(STATUS "lintian is not installed: the package was not checked with it")
endif()

if(problems)
  message(FATAL_ERROR "${debs}:\n${problems}\nfile list:\n${listing}")
endif()
message(STATUS "${debs} holds every expected file")
