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
# library dependencies worked out, and lintian checks it; samba, smbclient and
# smbnetfs give the tests a real SMB share, mounted through FUSE; at-spi2-core,
# dbus-x11 and python3-pyatspi let a test read the running program's
# accessibility tree as a screen reader does; strace kills or slows the
# program at chosen system calls.
# "a|b" takes whichever is installed, else installs a: smbnetfs (FUSE 2)
# unmounts with fusermount, which fuse3 provides too (a link to fusermount3),
# and fuse3 is what a Debian 12 desktop has; installing "fuse" would remove
# fuse3 and with it gvfs-fuse, xdg-desktop-portal, ntfs-3g and flatpak.
ABLAGOR_TEST_PACKAGES=(xvfb xauth xdotool imagemagick rsync fonts-dejavu-core util-linux procps
    appstream dpkg-dev file lintian samba smbclient smbnetfs "fuse3|fuse" at-spi2-core dbus-x11 python3-pyatspi strace xfsprogs e2fsprogs)

ablagor_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

ablagor_missing_packages() {
    local missing=() p alternative found
    for p in "$@"; do
        found=
        for alternative in ${p//|/ }; do
            ablagor_installed "$alternative" && found=1 && break
        done
        [ -n "$found" ] || missing+=("${p%%|*}")
    done
    echo "${missing[@]:-}"
}

# While apt installs, no package may start a service: Samba's smbd and nmbd
# would otherwise run on the machine (and on every boot), serving its shares
# to the network; the tests start a private server on 127.0.0.1 instead.
ablagor_apt_install() {
    local policy=/usr/sbin/policy-rc.d ours=
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\n# Made by the Ablagor build for the time of one apt-get run.\nexit 101\n' >"$policy"
        chmod 755 "$policy"
        ours=1
        # Gone again even when apt is interrupted.
        trap 'rm -f /usr/sbin/policy-rc.d' EXIT
        trap 'rm -f /usr/sbin/policy-rc.d; exit 130' INT TERM
    fi
    local rc=0
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@" || rc=$?
    if [ -n "$ours" ]; then
        rm -f "$policy"
        trap - EXIT INT TERM
    fi
    return "$rc"
}

ablagor_install() {
    local missing
    missing=$(ablagor_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: $missing"
        export DEBIAN_FRONTEND=noninteractive
        # shellcheck disable=SC2086
        ablagor_apt_install $missing
        case " $missing " in
        *" samba "*)
            # Installed for the tests alone: its services stay off after a reboot too.
            if command -v systemctl >/dev/null; then
                systemctl disable smbd.service nmbd.service >/dev/null 2>&1 || true
            fi
            echo "samba is installed for the tests only: its services smbd and nmbd were not started and are disabled."
            ;;
        esac
    else
        echo "Ablagor needs these Debian packages. Install them with:" >&2
        echo "  sudo apt-get install -y $missing" >&2
        exit 1
    fi
}

ablagor_build() {
    local jobs
    # ABLAGOR_JOBS caps the build's jobs on a machine shared with others.
    jobs=${ABLAGOR_JOBS:-$(nproc 2>/dev/null || echo 2)}
    # ABLAGOR_SANITIZE=ON ./test.sh builds and tests with AddressSanitizer and UBSan.
    cmake -S "$ABLAGOR_TOP" -B "$ABLAGOR_TOP/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DABLAGOR_SANITIZE="${ABLAGOR_SANITIZE:-OFF}" >/dev/null
    cmake --build "$ABLAGOR_TOP/build" -j "$jobs" "$@"
}
