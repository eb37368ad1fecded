#!/bin/bash
# Builds the benchmarks, makes the fixtures in a temporary folder and runs them.
# Usage: bench/run.sh [--copy-only] [--million] [--no-share] [BUILD_DIR]   (default: build-bench beside the sources)
#   --copy-only  only the copy, window, tick and memory parts (skips tree build, filesystem and compare benchmarks)
#   --million    also copies 1,000,000 tiny files (about 4 GiB of disk, several minutes)
#   --no-share   skips the copies onto the Samba share (smbnetfs and gvfs)
# BENCH_BASELINES="PROGRAM..." adds other builds of ablagor (a baseline's
# build/ablagor, say) as sides of the command-line benchmarks, in the same runs.
# Needs about 5 GiB free in $TMPDIR. Dropping the page cache for the cold runs needs root;
# without it the cold runs say so and are warm.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
copyOnly=0 million=0 share=1 build=
for arg in "$@"; do
    case $arg in
    --copy-only) copyOnly=1 ;;
    --million) million=1 ;;
    --no-share) share=0 ;;
    *) build=$arg ;;
    esac
done
build=${build:-$root/build-bench}
if [[ -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" >/dev/null
else
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target bench_tree_build bench_changed_date bench_copy_run bench_gui_main \
    bench_gui_responsive bench_filesystem bench_compare bench_compare_versions bench_run_overhead bench_probe \
    bench_history bench_project_state bench_marker_refresh bench_cli_run make_files ablagor >/dev/null
# The command line's whole run (tree read, copy, closing sync) of this build and of any baselines.
read -r -a programs <<<"$build/ablagor ${BENCH_BASELINES:-}"

work=$(mktemp -d "${TMPDIR:-/tmp}/ablagor-bench.XXXXXX")
smbDir=$work/smb-server
smbShare=$root/../shared/smb/smb-share
cleanup() {
    if [[ -d $smbDir ]]; then "$smbShare" down "$smbDir" >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
echo "fixture in $work"
df -h "$work" | tail -1
"$here/make_fixture.sh" "$work"
# 100,000 files of 0 to 2,000 bytes in 10,000 folders.
"$build/bench/make_files" "$work/files100k" 100000 10 0 2000

if ((!copyOnly)); then
    "$build/bench/bench_tree_build" "$work/tree" 5
    echo
    "$build/bench/bench_filesystem" "$work" 5
    echo
fi

# The main window with its views shown: build, a tick at 100,000 nodes, and a
# whole revision run against the bare core copy and cp -a; then the peak memory
# of one program run with a revision of 100,000 files.
mkdir -p "$work/gui"
"$build/bench/bench_gui_main" "$work/tree" "$work/files100k" "$work/gui" 3 "$work/big" 2>/dev/null
"$build/bench/bench_gui_main" --memory "$work/files100k" "$work/gui" 2>/dev/null
if command -v xvfb-run >/dev/null; then
    echo "the same in a real X window (Xvfb):"
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$build/bench/bench_gui_main" "$work/tree" "$work/files100k" "$work/gui" 3 "$work/big" 2>/dev/null
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$build/bench/bench_gui_main" --memory "$work/files100k" "$work/gui" 2>/dev/null
    # Whether the window keeps painting while it copies 100,000 files (the
    # run works on a thread of its own): the largest gap between repaints, in ms.
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$build/bench/bench_gui_responsive" "$work/files100k" "$work/gui" 3 2>/dev/null
fi
echo

if ((!copyOnly)); then
    # Reference copy with the same times, then a few files edited later.
    cp -a "$work/tree" "$work/ref"
    touch -d '+1 minute' "$work/tree/Folder_1/file_1.txt" "$work/tree/Folder_50/sub_3/file_2.txt" \
        "$work/tree/Folder_99/sub_9/part_98/file_9.txt"
    echo new >"$work/tree/Folder_7/brand_new.txt"
    "$build/bench/bench_changed_date" "$work/tree" "$work/ref" 5
    echo
fi

# The core copy against cp -a: the copy alone, then each side followed by sync
# (a run ends with syncfs), warm and with the page cache dropped before each side.
mkdir -p "$work/out"
"$build/bench/bench_copy_run" "$work/out" "$work/files100k" "$work/big" --reps 3 --no-sync
echo
"$build/bench/bench_copy_run" "$work/out" "$work/files100k" "$work/big" --reps 3
echo
"$build/bench/bench_copy_run" "$work/out" "$work/files100k" "$work/big" --reps 3 --cold --no-sync
echo
"$build/bench/bench_copy_run" "$work/out" "$work/files100k" "$work/big" --reps 3 --cold
echo

# The command line's whole run against cp -a + sync -f, warm and cold.
mkdir -p "$work/cli/src" "$work/cli/rev"
mv "$work/files100k" "$work/cli/src/files100k"
"$build/bench/bench_cli_run" "$work/cli/src/files100k" "$work/cli/rev" "$work/cli" "${programs[@]}" --reps 3
echo
"$build/bench/bench_cli_run" "$work/cli/src/files100k" "$work/cli/rev" "$work/cli" "${programs[@]}" --reps 3 --cold
echo
mv "$work/cli/src/files100k" "$work/files100k"

# The project state of a version (100,000 files whole, a tenth again in a
# partial version) against cp -a of the one and then the other.
mkdir -p "$work/state"
"$build/bench/bench_project_state" "$work/state" "$work/files100k" --reps 3
echo

# What the progress line and the closing syncfs add to a run of 20,000 small files.
mkdir -p "$work/overhead"
"$build/bench/bench_run_overhead" "$work/overhead" --files 20000 --reps 5
echo

if ((million)); then
    "$build/bench/make_files" "$work/cli/src/million" 1000000 100 0 64
    "$build/bench/bench_cli_run" "$work/cli/src/million" "$work/cli/rev" "$work/cli" "${programs[@]}" --reps 2
    "$build/bench/bench_cli_run" "$work/cli/src/million" "$work/cli/rev" "$work/cli" "${programs[@]}" --memory
    rm -rf "$work/cli/src/million"
    echo
fi

if ((share)); then
    # 5,000 files of 1 KiB onto the Samba share (a local server), mounted
    # through smbnetfs (one request at a time) and as a GNOME desktop mounts
    # it (gvfs, several requests in flight), against cp -r --preserve=timestamps.
    # The share is one per machine: the tests' lock is held while it is up.
    "$build/bench/make_files" "$work/cli/src/files5k" 5000 100 1024 1024
    for client in smbnetfs gvfs; do
        exec 9>/tmp/ablagor-smb-share.lock
        flock 9
        flag=; [[ $client == gvfs ]] && flag=--gvfs
        # The share's daemons must not inherit the lock: it goes with this shell.
        mnt=$("$smbShare" up "$smbDir" $flag 9>&- | tail -1)
        echo "share through $client:"
        # gvfs takes about 20 s a side here: one repetition keeps the lock
        # (which other checkouts' tests wait for, 5 minutes at most) short.
        reps=3; [[ $client == gvfs ]] && reps=1
        "$build/bench/bench_cli_run" "$work/cli/src/files5k" "$mnt/rev" "$mnt/scratch" "${programs[@]}" --reps $reps \
            --cp -r,--preserve=timestamps --no-cp-sync || true
        if [[ $client == smbnetfs ]]; then
            # The target probe and the name check before the copy: a run of 20,000 files with and without them.
            mkdir -p "$mnt/bench"
            "$build/bench/bench_probe" "$mnt/bench" "$work/probe" --files 20000 --reps 2 || true
            # 20,000 files: the run with its marker refreshed every 30 s against the same run without refresh.
            "$build/bench/bench_marker_refresh" "$mnt/bench" --files 20000 --reps 3 || true
            if ((!copyOnly)); then
                # A file's history and the search over 200 versions of 5,000 files on
                # the share, made on the server's side, read through the mount.
                mkdir -p "$work/history-share"
                "$build/bench/bench_history" "$build/ablagor" "$work/history-share" "$smbDir/share/history" \
                    "$mnt/history" 200 5000 3
            fi
        fi
        "$smbShare" down "$smbDir" >/dev/null 2>&1 9>&- || true
        rm -rf "$smbDir"
        exec 9>&-
        echo
    done
    rm -rf "$work/cli/src/files5k"
fi

if ((!copyOnly)); then
    # Two equal files of 1 GiB against cmp.
    "$build/bench/bench_compare" 1024 3 "$work"
    echo
    # Two versions of 100,000 files against diff -rq.
    "$build/bench/bench_compare_versions" "$work" 5
    echo
    # A file's history over 200 versions of 5,000 files against stat of the
    # 200 paths, and the search over them against find -iname.
    mkdir -p "$work/history"
    "$build/bench/bench_history" "$build/ablagor" "$work/history" "$work/history/rev" "$work/history/rev" 200 5000 5
fi
