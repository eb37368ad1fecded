#!/bin/bash
# Builds the benchmarks, makes the fixture in a temporary folder and runs them.
# Usage: bench/run.sh [BUILD_DIR]   (default: build-bench beside the sources)
# Needs about 3 GiB free in $TMPDIR (the trees, a reference copy and 1 GiB of large files, copied twice).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build-bench}
if [[ -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" >/dev/null
else
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target bench_tree_build bench_changed_date bench_copy_run bench_gui_main bench_filesystem bench_compare bench_compare_versions >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/ablagor-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "fixture in $work"
"$here/make_fixture.sh" "$work"

"$build/bench/bench_tree_build" "$work/tree" 5
echo
"$build/bench/bench_filesystem" "$work" 5
echo
# The main window with its views shown: build, tick, and a whole revision run.
mkdir -p "$work/gui"
"$build/bench/bench_gui_main" "$work/tree" "$work/small" "$work/gui" 5 "$work/big" 2>/dev/null
echo

# Reference copy with the same times, then a few files edited later.
cp -a "$work/tree" "$work/ref"
touch -d '+1 minute' "$work/tree/Folder_1/file_1.txt" "$work/tree/Folder_50/sub_3/file_2.txt" \
    "$work/tree/Folder_99/sub_9/part_98/file_9.txt"
echo new >"$work/tree/Folder_7/brand_new.txt"
"$build/bench/bench_changed_date" "$work/tree" "$work/ref" 5
echo

mkdir -p "$work/out"
"$build/bench/bench_copy_run" "$work/out" "$work/small" "$work/big" --reps 5
echo
"$build/bench/bench_copy_run" "$work/out" "$work/small" "$work/big" --reps 5 --no-sync
echo
# Two equal files of 1 GiB against cmp.
"$build/bench/bench_compare" 1024 3 "$work"
echo
# Two versions of 100,000 files against diff -rq.
"$build/bench/bench_compare_versions" "$work" 5
