# SPDX-License-Identifier: GPL-3.0-or-later
# `cpack -G DEB` in the build folder makes a Debian package of everything the
# install step puts in place, with the site's built-in defaults compiled in.
set(ABLAGOR_PACKAGE_MAINTAINER "Ablagor <ablagor@example.org>" CACHE STRING "Maintainer field of the Debian package")
# The earlier default, still in older build folders, is an address lintian refuses.
if(ABLAGOR_PACKAGE_MAINTAINER STREQUAL "Ablagor <ablagor@localhost>")
  set_property(CACHE ABLAGOR_PACKAGE_MAINTAINER PROPERTY VALUE "Ablagor <ablagor@example.org>")
endif()
set(ABLAGOR_PACKAGE_RELEASE "1" CACHE STRING "Debian revision of the package (raise it for a rebuild with other defaults)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ablagor)
set(CPACK_PACKAGE_VENDOR Ablagor)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Nummerierte Versionen von Projektordnern in einem Repository")
# The summary is the first line of the Description field; this follows it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Ablagor legt eine nummerierte Kopie eines Projektordners in einem
zentralen Repository-Ordner an, meist auf einem Dateiserver, und listet und
vergleicht die Versionen. Mit Menüeintrag und Ordneraktionen für Dolphin,
Nautilus und Thunar.")
set(CPACK_PACKAGE_CONTACT "${ABLAGOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ABLAGOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${ABLAGOR_PACKAGE_RELEASE}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Beside the libraries: xdg-utils opens files and folders on desktops without
# their own opener; fonts-liberation2 gives Arial's widths, for which the
# windows' fixed places are drawn (other fonts cut the labels);
# qt6-translations-l10n makes Qt's own texts German (dialog buttons, menus,
# the command line's parser).
set(ABLAGOR_RUNTIME_DEPENDS "fonts-liberation2, qt6-translations-l10n, xdg-utils")
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ABLAGOR_RUNTIME_DEPENDS}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6core6 | libqt6core6t64, libqt6gui6 | libqt6gui6t64, \
libqt6widgets6 | libqt6widgets6t64, libxxhash0, ${ABLAGOR_RUNTIME_DEPENDS}")
endif()
# No maintainer scripts: the package never touches the users' homes (each
# user takes the folder actions out with "ablagor-integrate --remove").

include(CPack)
