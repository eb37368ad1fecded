#!/usr/bin/env bash
# Shared by ablagor.sh and test.sh: installs the missing Debian packages and builds into build/.
set -euo pipefail

ABLAGOR_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Packages the build needs, and what the program needs at run time: xdg-utils,
# through which it opens files and folders on desktops without their own
# opener; Qt's German translations; Liberation Sans, which fontconfig gives
# for Arial with the same widths, so the texts fit their drawn places.
ABLAGOR_BUILD_PACKAGES=(g++ make cmake qt6-base-dev libgl-dev xdg-utils qt6-translations-l10n fonts-liberation2)
# Packages the tests and the real-window checks need on top: appstream
# validates the metainfo; dpkg-dev and file let cpack build the .deb with its
# library dependencies worked out; samba, smbclient, smbnetfs and fuse (its
# fusermount unmounts) give the tests a real SMB share; at-spi2-core,
# dbus-x11 and python3-pyatspi let a test read the running program's
# accessibility tree as a screen reader does; strace kills the program at
# one chosen system call.
ABLAGOR_TEST_PACKAGES=(xvfb xauth xdotool imagemagick rsync fonts-dejavu-core util-linux procps
    appstream dpkg-dev file samba smbclient smbnetfs fuse at-spi2-core dbus-x11 python3-pyatspi strace)

ablagor_missing_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    echo "${missing[@]:-}"
}

ablagor_install() {
    local missing
    missing=$(ablagor_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: $missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        # shellcheck disable=SC2086
        apt-get install -y -qq --no-install-recommends $missing
    else
        echo "Ablagor needs these Debian packages. Install them with:" >&2
        echo "  sudo apt-get install -y $missing" >&2
        exit 1
    fi
}

ablagor_build() {
    local jobs
    jobs=$(nproc 2>/dev/null || echo 2)
    # ABLAGOR_SANITIZE=ON ./test.sh builds and tests with AddressSanitizer and UBSan.
    cmake -S "$ABLAGOR_TOP" -B "$ABLAGOR_TOP/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DABLAGOR_SANITIZE="${ABLAGOR_SANITIZE:-OFF}" >/dev/null
    cmake --build "$ABLAGOR_TOP/build" -j "$jobs" "$@"
}
