# Builds the Debian package into WORK_DIR and checks its file list and fields.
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
  "- usr/share/applications/ablagor.desktop"
  "- usr/share/metainfo/de.ablagor.Ablagor.metainfo.xml"
  "- usr/share/icons/hicolor/scalable/apps/ablagor.svg"
  "x usr/share/kio/servicemenus/ablagor.desktop"
  "x usr/share/ablagor/nautilus/Mit Ablagor versionieren"
  "- usr/share/ablagor/thunar/thunar-uca-ablagor.xml")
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

execute_process(COMMAND "${DPKG_DEB}" -f "${debs}" Package Depends OUTPUT_VARIABLE fields)
if(NOT fields MATCHES "Package: ablagor\n")
  string(APPEND problems "wrong package name: ${fields}\n")
endif()
foreach(dependency libqt6core6 libqt6gui6 libqt6widgets6 xdg-utils)
  if(NOT fields MATCHES "Depends:.*${dependency}")
    string(APPEND problems "no dependency on ${dependency}: ${fields}\n")
  endif()
endforeach()

# The installed tree as AppStream sees it: the metainfo names a desktop file
# and an icon that the package must carry.
if(APPSTREAMCLI)
  execute_process(COMMAND "${DPKG_DEB}" -x "${debs}" "${WORK_DIR}/root")
  execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net "${WORK_DIR}/root"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(APPEND problems "appstreamcli validate-tree:\n${out}\n")
  endif()
endif()

if(problems)
  message(FATAL_ERROR "${debs}:\n${problems}\nfile list:\n${listing}")
endif()
message(STATUS "${debs} holds every expected file")
