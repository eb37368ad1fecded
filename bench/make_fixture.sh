#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the benchmark trees below DIR:
#   DIR/tree   100 folders x 100 (the folder and 99 subfolders) = 10,000 folders, 10 files each = 100,000 files
#   DIR/small  200 folders x 10 = 2,000 folders, 10 files each = 20,000 small files
#   DIR/big    4 files of 256 MiB
# Usage: make_fixture.sh DIR [--no-big]
set -euo pipefail
dir=${1:?usage: make_fixture.sh DIR [--no-big]}
withBig=1
[[ ${2:-} == --no-big ]] && withBig=0

# Writes 10 files of a few hundred bytes into the folder given.
fill() {
    local f=$1 i
    for ((i = 0; i < 10; i++)); do
        printf '%s line %d of some project file\n' "$f" "$i" >"$f/file_$i.txt"
    done
}

# Folders are made in one go (one mkdir for thousands), then filled.
folders=()
for ((a = 0; a < 100; a++)); do
    top="$dir/tree/Folder_$a"
    folders+=("$top")
    for ((b = 1; b < 100; b++)); do
        if ((b < 10)); then
            folders+=("$top/sub_$b")
        else
            folders+=("$top/sub_$((b % 9 + 1))/part_$b")
        fi
    done
done
for ((a = 0; a < 200; a++)); do
    folders+=("$dir/small/dir_$a")
    for ((b = 1; b < 10; b++)); do
        folders+=("$dir/small/dir_$a/d_$b")
    done
done
printf '%s\0' "${folders[@]}" | xargs -0 mkdir -p
for f in "${folders[@]}"; do
    fill "$f"
done

if ((withBig)); then
    mkdir -p "$dir/big"
    for ((i = 0; i < 4; i++)); do
        head -c $((256 * 1024 * 1024)) /dev/urandom >"$dir/big/blob_$i.bin"
    done
fi
