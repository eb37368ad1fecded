#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the tests that copy (the window's tree-first copy, the command
# line's copy while it reads, the completion, the project state, a restore)
# and those of the repository scan (its walk and inventory reads in flight),
# or those that check a version (its files read several at a time)
# with ThreadSanitizer into build-tsan and runs them. Ends with 0 only when
# every test passed and ThreadSanitizer reported nothing; the reports are in
# build-tsan/tsan/. Only Qt's own insides are suppressed (scripts/tsan.supp
# says why); a report that names Ablagor's code is never.
#
#   scripts/tsan.sh [BUILD_DIR] [-- CTEST_ARGUMENTS...]
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build-tsan
if [ $# -gt 0 ] && [ "$1" != -- ]; then
    build=$(realpath -m "$1")
    shift
fi
[ "${1:-}" = -- ] && shift
jobs=${ABLAGOR_JOBS:-6}

tests=(test_copy_run test_copy_engine test_copy_local test_folders_copy test_clone test_revision_run
    test_streamed_run test_memory_revision test_changed_date test_version_completion test_run_kill_points
    test_version_race test_shared_repository test_project_state test_restore test_gui_revision
    test_gui_project_state test_copy_share test_version_share test_state_share test_repository_scan
    test_scan_inventories test_version_check test_version_cache
    test_gui_version_tools)
# test_command_line is left out: its runs are those of test_streamed_run and
# test_revision_run, and its signal timings do not hold at ThreadSanitizer's pace.
helpers=(helper_run helper_reserve helper_trycopy helper_tree_dump ablagor ablagor-window)

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DABLAGOR_TSAN=ON -DABLAGOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target "${tests[@]}" "${helpers[@]}"

reports=$build/tsan
rm -rf "$reports"
mkdir -p "$reports"
# Every process the tests start (the program, the helpers) writes its own report file.
# die_after_fork=0: a few tests run a step in a forked child of their threaded process
# (runInChildCatching), which then starts threads of its own.
export TSAN_OPTIONS="suppressions=$top/scripts/tsan.supp log_path=$reports/report second_deadlock_stack=1 halt_on_error=0 die_after_fork=0 ${TSAN_OPTIONS:-}"
regex="^($(IFS='|'; echo "${tests[*]}"))\$"
status=0
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest -R "$regex" -j"$jobs" --output-on-failure "$@") || status=$?

found=$(find "$reports" -type f -name 'report*' -size +0 | sort)
if [ -n "$found" ]; then
    echo "ThreadSanitizer reported in $(echo "$found" | wc -l) process(es):"
    for f in $found; do
        echo "== $f"
        grep -E '^(WARNING|SUMMARY): ThreadSanitizer' "$f" | sort | uniq -c
    done
    exit 1
fi
[ "$status" -eq 0 ] && echo "ThreadSanitizer: no reports."
exit "$status"
