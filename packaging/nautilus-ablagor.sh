#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Nautilus script: starts one Ablagor per selected folder; a selected file
# stands for its folder, and with nothing selected the open folder is taken.
# Nautilus passes the selection as arguments, relative to the open folder
# (which it makes the working folder) or, from search results, absolute. The
# arguments are used as they are: NAUTILUS_SCRIPT_SELECTED_FILE_PATHS cannot
# hold a name with a newline.

# The open folder as the shell knows it; "$(pwd)" would drop trailing newlines.
here=$PWD
[ "$here" = / ] && here=

absolute() {
    case $1 in
    /*) path=$1 ;;
    *) path=$here/$1 ;;
    esac
}

# Always an absolute path, so no folder name is taken for an option.
start() {
    ablagor "$1" </dev/null &
}

if [ $# -eq 0 ]; then
    case ${NAUTILUS_SCRIPT_CURRENT_URI:-file:///} in
    file://*) start "${here:-/}" ;;
    esac
    exit 0
fi

n=0
for selected in "$@"; do
    n=$((n + 1))
    absolute "$selected"
    if [ -d "$path" ]; then
        start "$path"
        continue
    fi
    folder=${path%/*}
    # Several files of one folder start it once.
    m=0
    for earlier in "$@"; do
        m=$((m + 1))
        [ "$m" -lt "$n" ] || break
        absolute "$earlier"
        if [ ! -d "$path" ] && [ "${path%/*}" = "$folder" ]; then
            continue 2
        fi
    done
    start "${folder:-/}"
done
exit 0
