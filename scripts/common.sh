#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by ablagor.sh and test.sh: installs the missing Debian packages and builds into build/.
set -euo pipefail

ABLAGOR_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Packages the build needs (libxxhash-dev: the checksum of the versions'
# inventories, found through pkg-config), and what the program needs at run time: xdg-utils,
# through which it opens files and folders on desktops without their own
# opener; Qt's German translations; Liberation Sans, which fontconfig gives
# for Arial with the same widths, so the texts fit their drawn places.
ABLAGOR_BUILD_PACKAGES=(g++ make cmake pkgconf qt6-base-dev libgl-dev libxxhash-dev xdg-utils qt6-translations-l10n fonts-liberation2)
# Packages the tests and the real-window checks need on top: appstream
# validates the metainfo; dpkg-dev and file let cpack build the .deb with its
# library dependencies worked out, and lintian checks it; samba, smbclient and
# smbnetfs give the tests a real SMB share, mounted through FUSE; at-spi2-core,
# dbus-x11 and python3-pyatspi let a test read the running program's
# accessibility tree as a screen reader does; strace kills or slows the
# program at chosen system calls; glusterfs-server and glusterfs-client give
# the tests a real distributed file system (a volume mounted twice, as two
# computers see it), and faketime puts one computer's clock ahead.
# xxhash gives xxhsum, the peer of --verify in bench/run.sh.
# "a|b" takes whichever is installed, else installs a: smbnetfs (FUSE 2)
# unmounts with fusermount, which fuse3 provides too (a link to fusermount3),
# and fuse3 is what a Debian 12 desktop has; installing "fuse" would remove
# fuse3 and with it gvfs-fuse, xdg-desktop-portal, ntfs-3g and flatpak.
ABLAGOR_TEST_PACKAGES=(xvfb xauth xdotool imagemagick rsync fonts-dejavu-core util-linux procps
    appstream dpkg-dev file lintian samba smbclient smbnetfs "fuse3|fuse" at-spi2-core dbus-x11 python3-pyatspi strace xfsprogs e2fsprogs
    glusterfs-server glusterfs-client faketime xxhash)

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

# apt's locks: dpkg's (apt-get install) and those of the package lists and
# the download cache (apt-get update). Another apt, dpkg or an automatic
# update holding one is waited for, up to ABLAGOR_APT_WAIT seconds.
ABLAGOR_APT_LOCKS=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
ABLAGOR_APT_WAIT=${ABLAGOR_APT_WAIT:-600}

# True while a process holds one of the locks. apt and dpkg take fcntl
# locks, which /proc/locks lists by device and inode ("… 1234 fd:01:5678 …").
ablagor_apt_busy() {
    local lock id
    for lock in "${ABLAGOR_APT_LOCKS[@]}"; do
        [ -e "$lock" ] || continue
        id=$(printf '%02x:%02x:%s' "$(stat -c %Hd "$lock")" "$(stat -c %Ld "$lock")" "$(stat -c %i "$lock")") || continue
        grep -q " $id " /proc/locks 2>/dev/null && return 0
    done
    return 1
}

# Waits until apt's locks are free; false when they are still held after ABLAGOR_APT_WAIT seconds.
ablagor_wait_for_apt() {
    local waited=0
    while ablagor_apt_busy; do
        if [ "$waited" -eq 0 ]; then
            echo "Die Paketverwaltung ist gerade beschäftigt (ein anderes apt oder dpkg läuft). Warte, bis sie frei ist …"
        fi
        if [ "$waited" -ge "$ABLAGOR_APT_WAIT" ]; then
            echo "Die Paketverwaltung ist nach $ABLAGOR_APT_WAIT Sekunden noch immer beschäftigt. Bitte später noch einmal versuchen." >&2
            return 1
        fi
        sleep 1
        waited=$((waited + 1))
    done
}

# apt-get with its arguments, once apt's locks are free: "install" waits for
# dpkg's lock itself (DPkg::Lock::Timeout), "update" does not wait for the
# lists' lock, so that wait is ours; and a lock taken between our look and
# apt's own sends it back to waiting, a few times at most.
ablagor_apt_get() {
    local rc attempt
    for attempt in 1 2 3 4 5; do
        ablagor_wait_for_apt || return 100
        rc=0
        apt-get -o DPkg::Lock::Timeout="$ABLAGOR_APT_WAIT" "$@" || rc=$?
        [ "$rc" -ne 0 ] && ablagor_apt_busy && continue
        return "$rc"
    done
    return "$rc"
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
    ablagor_apt_get update -qq && ablagor_apt_get install -y -qq --no-install-recommends "$@" || rc=$?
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
        echo "Installiere die fehlenden Debian-Pakete: $missing"
        export DEBIAN_FRONTEND=noninteractive
        # shellcheck disable=SC2086
        ablagor_apt_install $missing
        case " $missing " in
        *" samba "*)
            # Installed for the tests alone: its services stay off after a reboot too.
            if command -v systemctl >/dev/null; then
                systemctl disable smbd.service nmbd.service >/dev/null 2>&1 || true
            fi
            echo "samba ist nur für die Tests installiert: Die Dienste smbd und nmbd wurden nicht gestartet und bleiben abgeschaltet."
            ;;
        esac
        case " $missing " in
        *" glusterfs-server "*)
            # The tests start a glusterd of their own; the system's would hold its port.
            if command -v systemctl >/dev/null; then
                systemctl disable glusterd.service >/dev/null 2>&1 || true
            fi
            echo "glusterfs-server ist nur für die Tests installiert: Der Dienst glusterd wurde nicht gestartet und bleibt abgeschaltet."
            ;;
        esac
    else
        echo "Ablagor braucht diese Debian-Pakete. Installieren Sie sie mit:" >&2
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
