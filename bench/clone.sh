#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ten full versions of one project into a repository on an XFS image with
# reflink, side by side in one run: Ablagor (unchanged files cloned from the
# version before), cp -a of the whole project, and rsync -a
# --link-dest=PREVIOUS. Between versions 1 % of the files change. Each tool's
# time ends with a sync of the image; which tool goes first rotates from
# version to version. The project lies on the disk of $TMPDIR, not on the
# image: on one XFS, cp would clone the project's own blocks.
# Usage: bench/clone.sh [FILES] [MAX_BYTES] [BUILD_DIR]
#   default 100,000 files of 0 to 20,000 bytes (about 1 GB) in folders of 100;
#   BUILD_DIR defaults to build-bench beside the sources.
# Needs root (a loop device), mkfs.xfs, rsync, and about 4 times the project
# free in $TMPDIR (each cp -a copy is measured and removed again).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
files=${1:-100000}
maxBytes=${2:-20000}
build=${3:-$root/build-bench}
versions=10

if ((EUID != 0)); then
    echo "needs root: the repository is an XFS image mounted through a loop device" >&2
    exit 2
fi
mkfs=$(command -v mkfs.xfs || echo /usr/sbin/mkfs.xfs)
[[ -x $mkfs ]] || { echo "mkfs.xfs is missing (apt-get install xfsprogs)" >&2; exit 2; }
if [[ -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" >/dev/null
else
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j4 --target ablagor make_files >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/ablagor-clone.XXXXXX")
mnt=$work/xfs
cleanup() {
    umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

project=$work/src/Projekt
mkdir -p "$work/src"
"$build/bench/make_files" "$project" "$files" 100 0 "$maxBytes"
projectBytes=$(du -s --apparent-size -B1 "$project" | cut -f1)
# Room for three repositories (the one cp -a copy is removed after each version).
imageBytes=$((projectBytes * 4 + (1 << 30)))
truncate -s "$imageBytes" "$work/image"
"$mkfs" -q -m reflink=1 "$work/image"
mkdir "$mnt"
mount -o loop "$work/image" "$mnt"
mkdir -p "$mnt/ablagor" "$mnt/cp" "$mnt/rsync" "$work/config"
printf '[settings]\npathRevisionRoot=%s\npathSourceRoot=%s\nexcludeFolder=0\n' "$mnt/ablagor" "$work/src" \
    >"$work/config/backup.ini"
export XDG_CONFIG_HOME=$work/config

mapfile -t all < <(cd "$project" && find . -type f | sort)
echo "project: ${#all[@]} files, $projectBytes bytes; repository on XFS (reflink) in $work/image"
# A file counts as unchanged only when its last change lies a few seconds
# before the run that saved it: the fixture is left alone that long.
sleep 7

used() { df --output=used -B1 "$mnt" | tail -1 | tr -d ' '; }
now() { date +%s.%N; }

declare -A seconds bytes total
total[a]=0 total[c]=0 total[r]=0
runTool() {
    local tool=$1 v=$2 before start
    before=$(used)
    start=$(now)
    case $tool in
    a) "$build/ablagor" --make-version "$project" >/dev/null 2>&1 ;;
    c) cp -a "$project" "$mnt/cp/v$v" ;;
    r)
        if ((v == 1)); then
            rsync -a "$project/" "$mnt/rsync/v$v/"
        else
            rsync -a --link-dest="$mnt/rsync/v$((v - 1))" "$project/" "$mnt/rsync/v$v/"
        fi
        ;;
    esac
    sync -f "$mnt"
    seconds[$tool]=$(echo "$(now) - $start" | bc -l)
    bytes[$tool]=$(($(used) - before))
    total[$tool]=$((total[$tool] + bytes[$tool]))
    if [[ $tool == c ]]; then
        rm -rf "$mnt/cp/v$v"
        sync -f "$mnt"
    fi
}

orders=("a c r" "c r a" "r a c")
printf '%-7s %-6s %10s %10s %10s %9s %12s %12s %12s\n' version first ablagor_s cp_s rsync_s \
    "a/cp" "a/rsync" "a_new_bytes" "cp_new_bytes"
for ((v = 1; v <= versions; v++)); do
    if ((v > 1)); then
        # 1 % of the files change: different ones each time.
        for ((i = v; i < ${#all[@]}; i += 100)); do
            printf 'geändert in Version %d\n' "$v" >>"$project/${all[$i]}"
        done
    fi
    order=${orders[$(((v - 1) % 3))]}
    for tool in $order; do
        runTool "$tool" "$v"
    done
    printf '%-7s %-6s %10.3f %10.3f %10.3f %9.3f %12.3f %12d %12d\n' "$v" "${order%% *}" "${seconds[a]}" \
        "${seconds[c]}" "${seconds[r]}" "$(echo "${seconds[a]} / ${seconds[c]}" | bc -l)" \
        "$(echo "${seconds[a]} / ${seconds[r]}" | bc -l)" "${bytes[a]}" "${bytes[c]}"
done
echo
printf 'used space of %d versions / project size: ablagor %.3f, rsync --link-dest %.3f, cp -a %.3f\n' "$versions" \
    "$(echo "${total[a]} / $projectBytes" | bc -l)" "$(echo "${total[r]} / $projectBytes" | bc -l)" \
    "$(echo "${total[c]} / $projectBytes" | bc -l)"
echo "(cp -a: the sum of its ten copies, each removed after it was measured)"
if ((v > 0)); then
    cloned=$(ls "$mnt/ablagor/Projekt" | wc -l)
    echo "ablagor versions made: $cloned"
fi
