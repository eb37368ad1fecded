#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures Ablagor side by side with the standard tools, in one run, the sides taking turns at going
# first, and ends with a table of medians and ratios (case, Ablagor, peer, ratio, goal).
#
# Usage: bench/run.sh [OPTIONS] [BUILD_DIR [OTHER_BUILD_DIR]]
#   BUILD_DIR        the build measured; default build-bench beside the sources (configured as
#                    Release when new). Its ablagor and benchmarks are built first.
#   OTHER_BUILD_DIR  a second build (another commit's, say), one more side of the same runs; its
#                    ablagor (and bench_gui_responsive, for the window) are built first when it has
#                    a CMakeCache.txt
#   --quick          a smoke run: 10,000 local files, 100,000 tiny ones, 2,000 in the window, 500 of
#                    1 KiB and 20 of 1 MiB on the shares, smaller repositories for --find, 2 rounds
#                    each (about 5 minutes)
#   --reps N         rounds per case (default 3; the 1,000,000 files take 2)
#   --no-cold        no cold runs (they drop the page cache of the whole machine)
#   --no-million     no 1,000,000 tiny files (they need about 9 GiB and 2.1 million inodes)
#   --no-window      no window under Xvfb
#   --no-share       no Samba share (smbnetfs and gvfs)
#   --gluster        also the cases on a GlusterFS volume mounted twice (../shared/gluster/
#                    gluster-volume, root and /dev/fuse): a whole run against cp -a + sync -f,
#                    --list-versions and --history over 500 versions against a stat of every
#                    version folder, and 16 runs at once (8 through each mount) against the same
#                    16 one after the other
#   --gluster-only   only those cases
#   --share-only     the share's cases only: 2,000 and 5,000 files of 1 KiB and 200 of 1 MiB onto
#                    the test share through smbnetfs and through gvfs, cp -r --preserve=timestamps
#                    and each build taking turns; with OTHER_BUILD_DIR (the previous main's build,
#                    say) also A against B: at most 0.85 for the small files, no slower for the
#                    large ones, every time kept. cp keeps no times on the share; the table counts
#                    the times each side kept.
#                    (every run also checks a version of 100,000 small files and one of 200 x
#                    10 MiB with --verify against xxhsum -H2 over the same files, goal 1.2)
#   --all            also the other benchmarks (tree build, file system, window ticks and repaints,
#                    the bare copy, project state, compare, history, ...), before the table
#   --copy-only and --million are still taken and change nothing: the one is the default now,
#   the other is part of every run.
# BENCH_BASELINES="PROGRAM..." adds further ablagor programs as sides of the command-line cases.
# BENCH_JOBS caps the build's jobs (default 4). The fixtures go to $TMPDIR (or /tmp).
# The cold cases drop the page cache (echo 3 >/proc/sys/vm/drop_caches, root); where that is not
# allowed they are skipped and the table says why. The shares need root and /dev/fuse; while one is
# up, this script holds the tests' machine-wide share lock, as their SambaShare helper does.
set -euo pipefail
export LC_NUMERIC=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
smbShare=${ABLAGOR_SMB_SHARE:-/work/shared/smb/smb-share}
[[ -x $smbShare ]] || smbShare=$root/../shared/smb/smb-share
shareLock=/tmp/ablagor-smb-share.lock
glusterVolume=${ABLAGOR_GLUSTER_VOLUME:-/work/shared/gluster/gluster-volume}
[[ -x $glusterVolume ]] || glusterVolume=$root/../shared/gluster/gluster-volume

quick=0 all=0 cold=1 million=1 window=1 share=1 shareOnly=0 gluster=0 glusterOnly=0 reps=
dirs=()
while (($#)); do
    case $1 in
    --quick) quick=1 ;;
    --all) all=1 ;;
    --reps)
        [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --reps needs a number" >&2; exit 2; }
        reps=$2
        shift
        ;;
    --no-cold) cold=0 ;;
    --no-million) million=0 ;;
    --no-window) window=0 ;;
    --no-share) share=0 ;;
    --gluster) gluster=1 ;;
    --gluster-only) gluster=1 glusterOnly=1 ;;
    --share-only) shareOnly=1 ;;
    --copy-only | --million) ;;
    -h | --help)
        # The comment under "#!", without the licence's line.
        sed -n '2,/^set -euo/p' "$0" | sed '/SPDX-License-Identifier/d; $d; s/^# \{0,1\}//'
        exit 0
        ;;
    -*) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) dirs+=("$1") ;;
    esac
    shift
done
((${#dirs[@]} <= 2)) || { echo "run.sh: at most two build folders" >&2; exit 2; }

# --find over versions with and without inventories: VERSIONS FILES, locally, through smbnetfs and
# through gvfs (whose listings are slow: fewer versions, so that the share lock is not held for long).
if ((quick)); then
    nLocal=10000 nMillion=100000 nWindow=2000 nGluster=500 reps=${reps:-2} repsMillion=${reps}
    findLocal="50 1000" findSmbnetfs="20 500" findGvfs="10 500"
    shareSizes=("500 1024 100" "20 1048576 10")
else
    nLocal=100000 nMillion=1000000 nWindow=20000 nGluster=5000 reps=${reps:-3}
    repsMillion=$((reps < 2 ? reps : 2))
    findLocal="200 5000" findSmbnetfs="100 2000" findGvfs="20 2000"
    # 1 KiB files 100 to a folder (2,000 of them in 20 folders), 1 MiB files 20 to a folder.
    shareSizes=("2000 1024 100" "5000 1024 100" "200 1048576 20")
fi
jobs=${BENCH_JOBS:-4}
startedAt=$SECONDS

# ---- builds ----
buildA=$(realpath -m "${dirs[0]:-$root/build-bench}")
if [[ -f $buildA/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$buildA" >/dev/null
else
    cmake -S "$root" -B "$buildA" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
echo "building $buildA"
if ((shareOnly)); then
    cmake --build "$buildA" -j"$jobs" --target make_files ablagor >/dev/null
else
    cmake --build "$buildA" -j"$jobs" --target bench_tree_build bench_changed_date bench_copy_run bench_gui_main \
        bench_gui_responsive bench_filesystem bench_compare bench_compare_versions bench_run_overhead bench_probe \
        bench_history bench_gui_search bench_project_state bench_marker_refresh bench_cli_run bench_find_inventories \
        bench_verify make_files ablagor >/dev/null
fi
bin=$buildA/bench
buildB=
if ((${#dirs[@]} == 2)); then
    buildB=$(realpath -m "${dirs[1]}")
    if [[ -f $buildB/CMakeCache.txt ]]; then
        echo "building $buildB"
        cmake --build "$buildB" -j"$jobs" --target ablagor >/dev/null
        # An older commit may lack the window's benchmark: its window side is then left out.
        ((shareOnly)) || cmake --build "$buildB" -j"$jobs" --target bench_gui_responsive >/dev/null 2>&1 || true
    fi
    [[ -x $buildB/ablagor ]] || { echo "run.sh: no ablagor in $buildB" >&2; exit 2; }
    [[ $buildB != "$buildA" ]] || { echo "run.sh: the second build is the first" >&2; exit 2; }
fi

# The sides: A is BUILD_DIR, B the second build; BENCH_BASELINES add programs known by their path.
programs=("$buildA/ablagor")
declare -A labelOf=(["$buildA/ablagor"]=A)
guiSides=(A)
declare -A guiOf=([A]=$bin/bench_gui_responsive)
if [[ -n $buildB ]]; then
    programs+=("$buildB/ablagor")
    labelOf[$buildB/ablagor]=B
    if [[ -x $buildB/bench/bench_gui_responsive ]]; then
        guiSides+=(B)
        guiOf[B]=$buildB/bench/bench_gui_responsive
    fi
fi
read -r -a baselines <<<"${BENCH_BASELINES:-}"
for p in "${baselines[@]}"; do
    programs+=("$p")
    labelOf[$p]=$p
done

# What each build is: its sources' commit and its build type.
describeBuild() {
    local dir=$1 src type commit
    src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
    commit=$(git -C "${src:-$dir}" describe --always --dirty 2>/dev/null || echo "?")
    echo "$dir (${type:-build type unknown}, sources ${src:-unknown} at $commit)"
}

# ---- the scratch folder, the X server, the share, and their cleanup ----
work=$(mktemp -d "${TMPDIR:-/tmp}/ablagor-bench.XXXXXX")
summary=$work/summary.tsv
: >"$summary"
xvfbPid='' smbDir='' shareUp=0 glusterDir='' glusterIsUp=0
# Removes a tree by eight rm at once, each given a share of its folders at the first depth with
# enough of them: one rm takes minutes at a million files on a disk mounted with discard.
removeTree() {
    [[ -e $1 ]] || return 0
    local depth count
    for depth in 1 2 3 4; do
        count=$(find "$1" -mindepth "$depth" -maxdepth "$depth" -type d | wc -l)
        ((count < 64)) || break
    done
    # About 32 rm processes in all, eight at a time.
    find "$1" -mindepth "$depth" -maxdepth "$depth" -type d -print0 |
        xargs -0 -r -P8 -n$((count / 32 + 1)) rm -rf --
    rm -rf -- "$1"
}

stopXvfb() {
    if [[ -n $xvfbPid ]]; then
        kill "$xvfbPid" 2>/dev/null || true
        wait "$xvfbPid" 2>/dev/null || true
        xvfbPid=
    fi
}
cleanup() {
    set +e
    stopXvfb
    ((shareUp)) && shareDown
    ((glusterIsUp)) && glusterDown
    # A mount left behind is not followed into the server's folder.
    if ! grep -qF " $work/" /proc/mounts; then removeTree "$work"; else echo "left $work (something is still mounted in it)" >&2; fi
}
trap cleanup EXIT
trap 'echo "run.sh: interrupted" >&2; exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# One row of the table: case, side, Ablagor, peer, ratio, each round's ratio, goal, met, load, seconds.
row() { printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$summary"; }
load() { cut -d' ' -f1 /proc/loadavg; }
# A case left out by --share-only gets no row.
skip() { [[ $3 == --share-only ]] || row "$1" - - - - - "$2" "skipped: $3" "$(load)" 0; }
# Whether RATIO is at most GOAL.
met() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "yes" : "no" }'; }
seconds() { awk -v s="$1" 'BEGIN { printf s < 1 ? "%.3f s" : "%.2f s", s }'; }
# 1000000 as 1,000,000 (printf's grouping follows the locale, which is C here).
fmt() { sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$1"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# bench_cli_run over every program; one row per program. CASE GOAL PEER, then bench_cli_run's arguments.
cliCase() {
    local name=$1 goal=$2 peer=$3 begin=$SECONDS loadAt rc=0
    shift 3
    loadAt=$(load)
    : >"$work/record.tsv"
    "$bin/bench_cli_run" "$@" "${programs[@]}" --record "$work/record.tsv" || rc=$?
    recordRows "$name" "$goal" "$peer" "$loadAt" "$begin" "$rc"
}

# The rows of $work/record.tsv, which holds a line per program and run of bench_cli_run: a
# program's lines are merged (medians of the medians, the largest peak, the failures and rounds
# added up) into $work/last-record.tsv, and each program gets its row.
# CASE GOAL PEER LOAD BEGIN EXIT_CODE [NOTE].
recordRows() {
    local name=$1 goal=$2 peer=$3 loadAt=$4 begin=$5 rc=$6 extra=${7:-}
    awk -F'\t' -v OFS='\t' '
        function median(list, v, n, i, j, t) {
            n = split(list, v, " ")
            for (i = 2; i <= n; i++) {
                t = v[i] + 0
                for (j = i - 1; j >= 1 && v[j] + 0 > t; j--) v[j + 1] = v[j]
                v[j + 1] = t
            }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        !($1 in ours) { order[++n] = $1 }
        {
            ours[$1] = ours[$1] " " $2; cps[$1] = cps[$1] " " $3; rounds[$1] = rounds[$1] " " $7
            if (!($1 in peak) || $4 + 0 > peak[$1] + 0) peak[$1] = $4
            failed[$1] += $5; cpFailed[$1] += $6
        }
        END {
            for (i = 1; i <= n; i++) {
                p = order[i]; r = rounds[p]; sub(/^ +/, "", r)
                print p, median(ours[p]), median(cps[p]), peak[p], failed[p], cpFailed[p], r
            }
        }' "$work/record.tsv" >"$work/last-record.tsv"
    if [[ ! -s $work/last-record.tsv ]]; then
        row "$name" - - "$peer" - - "<= $goal" "failed (exit $rc, see above)${extra:+; $extra}" "$loadAt" \
            $((SECONDS - begin))
        return 0
    fi
    local program ours cp peak failed cpFailed rounds ratio note
    while IFS=$'\t' read -r program ours cp peak failed cpFailed rounds; do
        if awk -v c="$cp" 'BEGIN { exit !(c > 0) }'; then
            ratio=$(awk -v o="$ours" -v c="$cp" 'BEGIN { printf "%.2f", o / c }')
            note=$(met "$ratio" "$goal")
        else
            ratio=- note="no time for cp"
        fi
        ((failed == 0)) || note="$note; $failed runs failed"
        ((cpFailed == 0)) || note="$note; $cpFailed cp runs failed"
        note+=${extra:+; $extra}
        row "$name" "${labelOf[$program]:-$program}" "$(seconds "$ours")" "$(seconds "$cp") $peer" "$ratio" \
            "$rounds" "<= $goal" "$note" "$loadAt" $((SECONDS - begin))
    done <"$work/last-record.tsv"
}

# The peak RSS of --make-version per program: the most of the last command-line case's runs.
# CASE GOAL_MB (- for none).
memoryCase() {
    local name=$1 goal=$2 goalText
    goalText="<= $goal MB"
    [[ $goal != - ]] || goalText="(50 MB at 1,000,000)"
    [[ -s $work/last-record.tsv ]] || { row "$name" - - - - - "$goalText" "failed (no runs)" "$(load)" 0; return 0; }
    local program _ peak failed note
    while IFS=$'\t' read -r program _ _ peak failed _; do
        note=-
        [[ $goal == - ]] || note=$(met "$peak" "$goal")
        ((failed == 0)) || note="$note; $failed runs failed"
        row "$name" "${labelOf[$program]:-$program}" "$peak MB" - - - "$goalText" "$note" - -
    done <"$work/last-record.tsv"
}

# An X server of our own for the window cases (xvfb-run would start one per program).
startXvfb() {
    [[ -n $xvfbPid ]] && return 0
    command -v Xvfb >/dev/null || return 1
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/xvfb.display" >/dev/null 2>&1 &
    xvfbPid=$!
    local _
    for _ in $(seq 50); do [[ -s $work/xvfb.display ]] && break; sleep 0.1; done
    [[ -s $work/xvfb.display ]] || { stopXvfb; return 1; }
    DISPLAY=:$(head -1 "$work/xvfb.display")
    export DISPLAY
}

# The window from Enter to the result box (bench_gui_responsive --timing-only, one process a round
# and side) against cp -a + sync -f of the same files, taking turns at going first.
windowCase() {
    local n=$1 goal=0.4 name begin=$SECONDS loadAt
    name="window under Xvfb, Enter to the box, $(fmt "$n") files"
    loadAt=$(load)
    if ! startXvfb; then skip "$name" "<= $goal" "no Xvfb"; return 0; fi
    local project=$work/window/files out=$work/window/out
    mkdir -p "$out"
    "$bin/make_files" "$project" "$n" 10 0 2000
    local -a sides=(cp "${guiSides[@]}")
    declare -A took=()
    local r k side start line ms failed=0
    echo "the window from Enter to the box, $n files, against cp -a + sync -f ($reps rounds):"
    for ((r = 0; r < reps; r++)); do
        for ((k = 0; k < ${#sides[@]}; k++)); do
            side=${sides[(r + k) % ${#sides[@]}]}
            sync
            if [[ $side == cp ]]; then
                start=$EPOCHREALTIME
                if ! cp -a "$project" "$out/cp" || ! sync -f "$out/cp"; then ((++failed)); fi
                ms=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", (b - a) * 1000 }')
                removeTree "$out/cp"
            else
                line=$(QT_QPA_PLATFORM=xcb "${guiOf[$side]}" --timing-only "$project" "$out" 1 2>>"$work/window.log") ||
                    ((++failed))
                ms=$(sed -n 's/.*Enter to the box \([0-9]*\) ms.*/\1/p' <<<"$line")
                [[ -n $ms ]] || { ((++failed)); continue; }
            fi
            echo "  round $((r + 1)): $side $ms ms"
            took[$side]="${took[$side]:-} $ms"
            took[$side,$r]=$ms
        done
    done
    local c o
    # shellcheck disable=SC2086 # the list of times splits into median's arguments
    c=$(median ${took[cp]:-0})
    for side in "${guiSides[@]}"; do
        if [[ -z ${took[$side]:-} || $c == 0 ]]; then
            row "$name" "$side" - "cp -a + sync -f" - - "<= $goal" "failed (see $work/window.log)" "$loadAt" \
                $((SECONDS - begin))
            continue
        fi
        # shellcheck disable=SC2086
        o=$(median ${took[$side]})
        local ratio note rounds=
        ratio=$(awk -v o="$o" -v c="$c" 'BEGIN { printf "%.2f", o / c }')
        note=$(met "$ratio" "$goal")
        ((failed == 0)) || note="$note; $failed runs failed"
        # Each round's ratio to that round's cp.
        for ((r = 0; r < reps; r++)); do
            [[ -n ${took[$side,$r]:-} && ${took[cp,$r]:-0} -gt 0 ]] || continue
            rounds+=$(awk -v o="${took[$side,$r]}" -v c="${took[cp,$r]}" 'BEGIN { printf " %.2f", o / c }')
        done
        row "$name" "$side" "$(seconds "$(awk -v o="$o" 'BEGIN { print o / 1000 }')")" \
            "$(seconds "$(awk -v c="$c" 'BEGIN { print c / 1000 }')") cp -a + sync -f" "$ratio" "${rounds# }" \
            "<= $goal" "$note" "$loadAt" $((SECONDS - begin))
    done
    removeTree "$project"
    removeTree "$out"
}

# The share, one client at a time, under the tests' machine-wide lock. The lock (fd 9) and the
# watchdog's pipe (fd 8) are closed for the share's daemons, so that the lock goes with this
# script and the watchdog takes the share down should the script be killed outright.
shareUp() {
    local client=$1 flag='' _ rc out
    [[ $client == gvfs ]] && flag=--gvfs
    shareError=
    ((EUID == 0)) || { shareError="needs root (the server listens on port 445)"; return 1; }
    [[ -c /dev/fuse ]] || { shareError="no /dev/fuse"; return 1; }
    [[ -x $smbShare ]] || { shareError="$smbShare is missing"; return 1; }
    smbDir=$(mktemp -d "$work/smb.XXXXXX")
    exec 8> >(trap "" INT; read -r _ || true; "$smbShare" down "$smbDir" >/dev/null 2>&1; umount "$smbDir/mnt" "$smbDir/run/gvfs" 2>/dev/null)
    exec 9>>"$shareLock"
    shareUp=1
    if ! flock -n 9; then
        echo "waiting for the share lock (another checkout's tests have the share)"
        # The tests wait 5 minutes for it; so do we, twice over.
        flock -w 600 9 || { shareError="the share lock stayed taken for 10 minutes"; return 1; }
    fi
    lockedAt=$SECONDS
    for _ in $(seq 30); do
        rc=0
        out=$("$smbShare" up "$smbDir" $flag 8>&- 9>&- 2>"$work/smb-up.err") || rc=$?
        # Exit 4: the port is still held by a server going down.
        ((rc == 4)) || break
        sleep 1
    done
    if ((rc != 0)); then
        shareError="smb-share up failed (exit $rc): $(tr '\n' ' ' <"$work/smb-up.err")"
        return 1
    fi
    mnt=$(tail -1 <<<"$out")
}
shareDown() {
    "$smbShare" down "$smbDir" >/dev/null 2>&1 8>&- 9>&- || true
    # Without fusermount the script leaves the mounts; root takes them away.
    local m
    for m in "$smbDir/mnt" "$smbDir/run/gvfs"; do
        if mountpoint -q "$m" 2>/dev/null; then umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; fi
    done
    grep -qF " $smbDir/" /proc/mounts || rm -rf "$smbDir"
    exec 9>&- 8>&-
    shareUp=0
}

# The share's cases: each round brings the share up under the lock, runs every size on every side
# (cp, then the builds; a different side first each round) and takes it down again, so that the
# tests of other checkouts wait a few minutes at most. Each run writes into a revision root of a
# name never used before (no client's cache of a removed folder is met) and is removed afterwards
# in the server's own folder, where its times are read too: a file counts as kept when its path,
# size and modification time (to the second) equal the project's.
# shareSizes: "FILES BYTES PER_FOLDER" for each size.
shareProject() { echo "$work/share-src/files${1}x$2"; }
shareCaseName() {
    local unit
    if (($2 >= 1048576)); then unit="$(($2 / 1048576)) MiB"; else unit="$(($2 / 1024)) KiB"; fi
    echo "$client, $(fmt "$1") x $unit"
}
# The project's files as "PATH<TAB>SIZE<TAB>SECONDS", sorted.
listTree() { (cd "$1" && find . -type f -printf '%P\t%s\t%T@\n' | awk -F'\t' -v OFS='\t' '{ $3 = int($3); print }' | sort); }
shareCase() {
    local client=$1 begin=$SECONDS loadAt r k side size files bytes project root target start secs kept
    local held=0 longest=0 failedRounds=
    loadAt=$(load)
    local -a sides=(cp "${programs[@]}")
    declare -A took=() keptOf=() failures=()
    echo "share through $client, a round each time it is up ($reps rounds; cp keeps no times there):"
    for ((r = 0; r < reps; r++)); do
        if ! shareUp "$client"; then
            shareDown
            failedRounds="round $((r + 1)) of $reps: $shareError"
            echo "  $failedRounds"
            break
        fi
        for size in "${shareSizes[@]}"; do
            read -r files bytes _ <<<"$size"
            project=$(shareProject "$files" "$bytes")
            for ((k = 0; k < ${#sides[@]}; k++)); do
                side=${sides[(r + k) % ${#sides[@]}]}
                root=rev$((++shareRuns))
                mkdir -p "$mnt/$root"
                sync
                start=$EPOCHREALTIME
                if [[ $side == cp ]]; then
                    cp -r --preserve=timestamps "$project" "$mnt/$root/" 2>>"$work/share-cp.err" ||
                        failures[$size,$side]=$((${failures[$size,$side]:-0} + 1))
                else
                    printf '[settings]\npathSourceRoot=%s\npathRevisionRoot=%s\nexcludeFolder=0\n' \
                        "$work/share-src" "$mnt/$root" >"$work/share-config/backup.ini"
                    XDG_CONFIG_HOME=$work/share-config "$side" --make-version "$project" >/dev/null \
                        2>>"$work/share-ablagor.err" || failures[$size,$side]=$((${failures[$size,$side]:-0} + 1))
                fi
                secs=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
                # The copy in the server's folder: cp's beside the root, a version one level below the project's.
                target=$smbDir/share/$root/$(basename "$project")
                [[ $side == cp ]] || target=$(find "$target" -mindepth 1 -maxdepth 1 -type d ! -name '.*' | head -1)
                kept=0
                [[ -z $target || ! -d $target ]] ||
                    kept=$(comm -12 "$project.list" <(listTree "$target") | wc -l)
                rm -rf -- "${smbDir:?}/share/$root"
                echo "  round $((r + 1)), $(shareCaseName "$files" "$bytes"): ${labelOf[$side]:-$side} $secs s," \
                    "$(fmt "$kept") of $(fmt "$files") times kept"
                took[$size,$side]="${took[$size,$side]:-} $secs"
                took[$size,$side,$r]=$secs
                keptOf[$size,$side]="${keptOf[$size,$side]:-} $kept"
            done
        done
        shareDown
        held=$((held + SECONDS - lockedAt))
        ((SECONDS - lockedAt <= longest)) || longest=$((SECONDS - lockedAt))
    done
    echo "  (the share lock was held for $held s, at most $longest s at a time)"
    # Rows: each build against cp, then the first build against each other build.
    local name goal c o peer ratio rounds note leastKept x
    for size in "${shareSizes[@]}"; do
        read -r files bytes _ <<<"$size"
        name=$(shareCaseName "$files" "$bytes")
        if [[ -z ${took[$size,cp]:-} ]]; then
            row "$name" - - - - - - "failed: ${failedRounds:-no rounds}" "$loadAt" $((SECONDS - begin))
            continue
        fi
        # shellcheck disable=SC2086 # the lists split into median's arguments
        c=$(median ${took[$size,cp]})
        # shellcheck disable=SC2086
        leastKept=$(printf '%s\n' ${keptOf[$size,cp]} | sort -n | tail -1)
        for side in "${programs[@]}"; do
            [[ -n ${took[$size,$side]:-} ]] || continue
            # shellcheck disable=SC2086
            o=$(median ${took[$size,$side]})
            ratio=$(awk -v o="$o" -v c="$c" 'BEGIN { printf "%.2f", o / c }')
            rounds=
            for ((r = 0; r < reps; r++)); do
                [[ -n ${took[$size,$side,$r]:-} ]] || continue
                rounds+=$(awk -v o="${took[$size,$side,$r]}" -v c="${took[$size,cp,$r]}" 'BEGIN { printf " %.2f", o / c }')
            done
            # shellcheck disable=SC2086
            x=$(printf '%s\n' ${keptOf[$size,$side]} | sort -n | head -1)
            note="times kept: $(fmt "$x") of $(fmt "$files") (cp: $(fmt "$leastKept"))"
            ((${failures[$size,$side]:-0} == 0)) || note+="; ${failures[$size,$side]} runs failed"
            ((${failures[$size,cp]:-0} == 0)) || note+="; ${failures[$size,cp]} cp runs failed"
            note+=${failedRounds:+; $failedRounds}
            row "$name" "${labelOf[$side]:-$side}" "$(seconds "$o")" "$(seconds "$c") cp -r --preserve=timestamps" \
                "$ratio" "${rounds# }" "-" "$note" "$loadAt" $((SECONDS - begin))
        done
        # The first build against the others: at most 0.85 for small files, no slower for large ones.
        goal=0.85
        ((bytes < 1048576)) || goal=1.00
        for side in "${programs[@]:1}"; do
            [[ -n ${took[$size,$side]:-} && -n ${took[$size,${programs[0]}]:-} ]] || continue
            # shellcheck disable=SC2086
            o=$(median ${took[$size,${programs[0]}]})
            # shellcheck disable=SC2086
            peer=$(median ${took[$size,$side]})
            ratio=$(awk -v o="$o" -v c="$peer" 'BEGIN { printf "%.2f", o / c }')
            rounds=
            for ((r = 0; r < reps; r++)); do
                [[ -n ${took[$size,${programs[0]},$r]:-} && -n ${took[$size,$side,$r]:-} ]] || continue
                rounds+=$(awk -v o="${took[$size,${programs[0]},$r]}" -v c="${took[$size,$side,$r]}" \
                    'BEGIN { printf " %.2f", o / c }')
            done
            # shellcheck disable=SC2086
            x=$(printf '%s\n' ${keptOf[$size,${programs[0]}]} | sort -n | head -1)
            note=$(met "$ratio" "$goal")
            ((x == files)) || note="no: $(fmt "$x") of $(fmt "$files") times kept"
            row "$name" "A / ${labelOf[$side]:-$side}" "$(seconds "$o")" "$(seconds "$peer") ${labelOf[$side]:-$side}" \
                "$ratio" "${rounds# }" "<= $goal" "$note" "$loadAt" $((SECONDS - begin))
        done
    done
}

# The GlusterFS volume, replicated over two bricks and mounted twice ($gA, $gB): two computers on
# one distributed file system. Its script holds a machine-wide lock from up to down.
glusterUp() {
    glusterError=
    ((EUID == 0)) || { glusterError="needs root (the volume runs a glusterd of its own and is mounted as root)"; return 1; }
    [[ -c /dev/fuse ]] || { glusterError="no /dev/fuse"; return 1; }
    [[ -x $glusterVolume ]] || { glusterError="$glusterVolume is missing"; return 1; }
    glusterDir=$(mktemp -d "$work/gluster.XXXXXX")
    glusterIsUp=1
    local out rc=0
    out=$(GLUSTER_WAIT=${GLUSTER_WAIT:-600} "$glusterVolume" up "$glusterDir" 2>"$work/gluster-up.err") || rc=$?
    if ((rc != 0)); then
        glusterError="gluster-volume up failed (exit $rc): $(tr '\n' ' ' <"$work/gluster-up.err")"
        return 1
    fi
    gA=$(sed -n 1p <<<"$out") gB=$(sed -n 2p <<<"$out")
}
glusterDown() {
    "$glusterVolume" down "$glusterDir" >/dev/null 2>&1 || true
    grep -qF " $glusterDir/" /proc/mounts || rm -rf "$glusterDir"
    glusterIsUp=0
}

# Seconds that a command takes (its output dropped); false when it fails.
timed() {
    local start=$EPOCHREALTIME rc=0
    "$@" >/dev/null 2>&1 || rc=$?
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }'
    return "$rc"
}

# A backup.ini in a folder of its own (an XDG_CONFIG_HOME): CONFIG SOURCE_ROOT REVISION_ROOT.
writeConfig() {
    mkdir -p "$1"
    printf '[settings]\npathSourceRoot=%s\npathRevisionRoot=%s\nexcludeFolder=0\n' "$2" "$3" >"$1/backup.ini"
}

# One row of two medians: CASE SIDE OURS PEER_SECONDS PEER_NAME GOAL ROUNDS NOTE LOAD BEGIN.
ratioRow() {
    local ratio note
    ratio=$(awk -v o="$3" -v c="$4" 'BEGIN { printf "%.2f", (c > 0 ? o / c : 0) }')
    note=$(met "$ratio" "$6")
    [[ -z ${8:-} ]] || note="$note; $8"
    row "$1" "$2" "$(seconds "$3")" "$(seconds "$4") $5" "$ratio" "${7# }" "<= $6" "$note" "$9" $((SECONDS - ${10}))
}

# The peer of a version list: every version folder found (the glob, timed too) and looked at.
statVersionFolders() { stat -c %n "$1"/[0-9]*_*; }

glusterCases() {
    local nameRun nameList="GlusterFS, --list-versions, 500 versions"
    nameRun="GlusterFS, $(fmt "$nGluster") files"
    local nameHistory="GlusterFS, --history, 500 versions" nameRace="GlusterFS, 16 runs at once, 8 per mount"
    if ! glusterUp; then
        glusterDown
        for n in "$nameRun|0.4" "$nameList|2" "$nameHistory|2" "$nameRace|0.5"; do skip "${n%|*}" "<= ${n#*|}" "$glusterError"; done
        return 0
    fi
    echo "on a GlusterFS volume mounted twice ($gA, $gB):"
    # A whole run against cp -a + sync -f, both onto the volume.
    local files=$work/cli/src/gluster$nGluster
    "$bin/make_files" "$files" "$nGluster" 10 0 2000
    mkdir -p "$gA/run/rev" "$gA/run/scratch"
    cliCase "$nameRun" 0.4 "cp -a + sync -f" "$files" "$gA/run/rev" "$gA/run/scratch" --reps "$reps"
    removeTree "$files"

    # 500 versions of a project of five files, made directly on the volume.
    local src=$work/gluster-src repo=$gA/list/rev/web begin loadAt r
    mkdir -p "$src/web" "$repo"
    printf 'a\n' >"$src/web/a.txt"
    for ((r = 1; r <= 500; r++)); do
        mkdir "$repo/$(printf %03d "$r")_bench"
        printf 'version %d\n' "$r" >"$repo/$(printf %03d "$r")_bench/a.txt"
    done
    writeConfig "$work/gluster-config" "$src" "$gA/list/rev"
    # Versions are made over days, not within the moment in which a version list keeps nothing of a
    # folder that has just changed (2 s): the lists below find them settled. Each side keeps its own
    # version cache; the first list of each, which fills it, is told in the note.
    sleep 3
    local side program
    for side in "${!programs[@]}"; do
        program=${programs[$side]}
        for q in list history; do
            begin=$SECONDS loadAt=$(load)
            local ours=() peer=() rounds='' o p first query=()
            if [[ $q == list ]]; then query=(--list-versions "$src/web"); else query=(--history "$src/web/a.txt"); fi
            local cacheHome=$work/gluster-cache-$side-$q
            first=$(XDG_CONFIG_HOME=$work/gluster-config XDG_CACHE_HOME=$cacheHome timed "$program" "${query[@]}") ||
                first=-1
            for ((r = 0; r < reps; r++)); do
                # Turns at going first; the peer lists the repository and stats every version folder.
                if ((r % 2)); then p=$(timed statVersionFolders "$repo"); fi
                o=$(XDG_CONFIG_HOME=$work/gluster-config XDG_CACHE_HOME=$cacheHome timed "$program" "${query[@]}") ||
                    o=-1
                if ((r % 2 == 0)); then p=$(timed statVersionFolders "$repo"); fi
                ours+=("$o") peer+=("$p")
                rounds+=$(awk -v o="$o" -v c="$p" 'BEGIN { printf " %.2f", o / c }')
            done
            local name=$nameList
            [[ $q == list ]] || name=$nameHistory
            ratioRow "$name" "${labelOf[$program]:-$program}" "$(median "${ours[@]}")" "$(median "${peer[@]}")"                 "stat of every version folder" 2 "$rounds" "first list, no cache yet: $(seconds "$first")" "$loadAt" "$begin"
        done
    done
    rm -rf "$src"

    # 16 runs at once, 8 through each mount with comments of their own, against the same 16 one
    # after the other: every one must succeed with a number of its own.
    local race=$work/gluster-race
    mkdir -p "$race/src"
    "$bin/make_files" "$race/src/kunde" 200 10 0 2000
    writeConfig "$race/config-a" "$race/src" "$gA/race"
    writeConfig "$race/config-b" "$race/src" "$gB/race"
    mkdir -p "$gA/race"
    for side in "${!programs[@]}"; do
        program=${programs[$side]}
        begin=$SECONDS loadAt=$(load)
        local serial=() parallel=() failed=0 rounds='' t0 i pids=() s pa
        for ((r = 0; r < reps; r++)); do
            for order in serial parallel; do
                t0=$EPOCHREALTIME
                if [[ $order == serial ]]; then
                    for ((i = 0; i < 16; i++)); do
                        XDG_CONFIG_HOME=$race/config-$( ((i % 2)) && echo b || echo a)                             "$program" --make-version --comment "nacheinander $r $i" "$race/src/kunde"                             >/dev/null 2>>"$work/gluster-race.log" || ((++failed))
                    done
                else
                    pids=()
                    for ((i = 0; i < 16; i++)); do
                        XDG_CONFIG_HOME=$race/config-$( ((i % 2)) && echo b || echo a)                             "$program" --make-version --comment "gleichzeitig $r $i" "$race/src/kunde"                             >/dev/null 2>>"$work/gluster-race.log" &
                        pids+=($!)
                    done
                    for pa in "${pids[@]}"; do wait "$pa" || ((++failed)); done
                fi
                s=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }')
                if [[ $order == serial ]]; then serial+=("$s"); else parallel+=("$s"); fi
            done
            rounds+=$(awk -v o="${parallel[r]}" -v c="${serial[r]}" 'BEGIN { printf " %.2f", o / c }')
        done
        # Every version a number of its own.
        local made distinct
        made=$(find "$gA/race/kunde" -mindepth 1 -maxdepth 1 -type d -name '[0-9]*_*' | wc -l)
        distinct=$(find "$gA/race/kunde" -mindepth 1 -maxdepth 1 -type d -name '[0-9]*_*' -printf '%f\n' |
            cut -d_ -f1 | sort -u | wc -l)
        local note="$failed runs failed"
        ((made == distinct)) || note="$note; $((made - distinct)) numbers given twice"
        ratioRow "$nameRace" "${labelOf[$program]:-$program}" "$(median "${parallel[@]}")" "$(median "${serial[@]}")"             "16 one after the other" 0.5 "$rounds" "$note" "$loadAt" "$begin"
        rm -rf "$gA/race/kunde"
    done
    removeTree "$race"
    glusterDown
    echo
}

# --find with inventories against --find without (bench_find_inventories): one row.
# CASE GOAL VERSIONS FILES REPO_BUILD REPO_READ.
findCase() {
    local name=$1 goal=$2 versions=$3 files=$4 repoBuild=$5 repoRead=$6 begin=$SECONDS loadAt out line
    loadAt=$(load)
    local scratch
    scratch=$(mktemp -d "$work/find.XXXXXX")
    out=$("$bin/bench_find_inventories" "$buildA/ablagor" "$scratch" "$repoBuild" "$repoRead" "$versions" "$files" \
        "$reps" 2>&1) || true
    while IFS= read -r line; do echo "  $line"; done <<<"$out"
    line=$(grep '^find with inventories' <<<"$out" || true)
    removeTree "$scratch"
    local number='([0-9.]+)'
    if ! [[ $line =~ ^find\ with\ inventories\ $number\ s,\ without\ $number\ s,\ ratio\ $number ]]; then
        row "$name" A - "--find without inventories" - - "$goal" "failed (see above)" "$loadAt" $((SECONDS - begin))
        return 0
    fi
    local with=${BASH_REMATCH[1]} without=${BASH_REMATCH[2]} ratio=${BASH_REMATCH[3]} goalText=- note=-
    # Goal "-": measured, with no goal to meet.
    [[ $goal == - ]] || { goalText="<= $goal"; note=$(met "$ratio" "$goal"); }
    row "$name" A "$(seconds "$with")" "$(seconds "$without") --find without inventories" "$(printf '%.2f' "$ratio")" - \
        "$goalText" "$note" "$loadAt" $((SECONDS - begin))
}

# ---- the run ----
echo
echo "Ablagor benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')$( ((quick)) && echo ', --quick')"
# Described once: the sources may move while it runs.
descA=$(describeBuild "$buildA") descB=
[[ -z $buildB ]] || descB=$(describeBuild "$buildB")
echo "  A: $descA"
[[ -z $descB ]] || echo "  B: $descB"
echo "  machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(free -g | awk '/^Mem/ { print $7 }') GiB memory free"
echo "  fixtures in $work: $(df -h --output=avail "$work" | tail -1 | tr -d ' ') free"
echo

coldReason=
if ((!cold)); then
    coldReason="--no-cold"
elif ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    coldReason="cannot drop the page cache (writing /proc/sys/vm/drop_caches needs root)"
fi

mkdir -p "$work/cli/src" "$work/cli/rev"
if ((glusterOnly)); then
    cold=0 million=0 window=0 share=0 all=0
fi
if ((glusterOnly)); then
    :
elif ((shareOnly)); then
    skip "local $(fmt "$nLocal") files, warm" "<= 0.3" "--share-only"
    skip "local $(fmt "$nLocal") files, cold" "<= 0.3" "--share-only"
else
    localFiles=$work/cli/src/files$nLocal
    "$bin/make_files" "$localFiles" "$nLocal" 10 0 2000
    cliCase "local $(fmt "$nLocal") files, warm" 0.3 "cp -a + sync -f" "$localFiles" "$work/cli/rev" "$work/cli" --reps "$reps"
    echo
    if [[ -z $coldReason ]]; then
        cliCase "local $(fmt "$nLocal") files, cold" 0.3 "cp -a + sync -f" "$localFiles" "$work/cli/rev" "$work/cli" \
            --reps "$reps" --cold
        echo
    else
        skip "local $(fmt "$nLocal") files, cold" "<= 0.3" "$coldReason"
    fi
    removeTree "$localFiles"
fi

if ((!glusterOnly && !shareOnly)); then
    read -r fv ff <<<"$findLocal"
    echo "--find with inventories against without, $fv versions of $(fmt "$ff") files, local:"
    mkdir -p "$work/find-local"
    findCase "--find, inventories against none, $fv x $(fmt "$ff") files, local" - "$fv" "$ff" "$work/find-local" \
        "$work/find-local"
    removeTree "$work/find-local"
    echo
fi

# --verify of one version against xxhsum -H2 over its files: many small ones, then a few large
# ones. Only the sides that know --verify take part.
verifyCase() {
    local name=$1 fixture=$2 begin=$SECONDS loadAt rc=0 p sides=()
    shift 2
    for p in "${programs[@]}"; do
        "$p" --help 2>/dev/null | grep -q -- '--verify-all' && sides+=("$p")
    done
    ((${#sides[@]})) || { skip "$name" "<= 1.2" "no side knows --verify"; return 0; }
    command -v xxhsum >/dev/null || { skip "$name" "<= 1.2" "no xxhsum (apt-get install xxhash)"; return 0; }
    loadAt=$(load)
    : >"$work/record.tsv"
    "$bin/bench_verify" "$work/verify" "$fixture" "$@" --record "$work/record.tsv" "${sides[@]}" || rc=$?
    recordRows "$name" 1.2 "xxhsum -H2" "$loadAt" "$begin" "$rc"
    removeTree "$work/verify"
}
if ((glusterOnly || shareOnly)); then
    :
else
    if ((quick)); then nVerifySmall=$nLocal nVerifyLarge=20; else nVerifySmall=100000 nVerifyLarge=200; fi
    verifyCase "--verify, $(fmt "$nVerifySmall") small files, warm" "small:$nVerifySmall" --reps "$reps"
    verifyCase "--verify, $nVerifyLarge x 10 MiB, warm" "large:$nVerifyLarge:10" --reps "$reps"
    if [[ -z $coldReason ]]; then
        verifyCase "--verify, $(fmt "$nVerifySmall") small files, cold" "small:$nVerifySmall" --reps "$reps" --cold
    else
        skip "--verify, $(fmt "$nVerifySmall") small files, cold" "<= 1.2" "$coldReason"
    fi
    echo
fi

if ((glusterOnly)); then
    :
elif ((window && !shareOnly)); then
    windowCase "$nWindow"
    echo
else
    skip "window under Xvfb, Enter to the box, $(fmt "$nWindow") files" "<= 0.4" \
        "$( ((shareOnly)) && echo --share-only || echo --no-window)"
fi

if ((glusterOnly)); then
    :
elif ((share)); then
    # Onto the Samba share (a local server) through smbnetfs (one request at a time) and through
    # gvfs (as a GNOME desktop mounts it, several in flight); each file of its own time.
    mkdir -p "$work/share-src" "$work/share-config"
    shareRuns=0
    for size in "${shareSizes[@]}"; do
        read -r files bytes per <<<"$size"
        project=$(shareProject "$files" "$bytes")
        "$bin/make_files" "$project" "$files" "$per" "$bytes" "$bytes"
        find "$project" -type f -print0 | perl -0ne 'chomp; utime(1500000000 + 7 * $., 1500000000 + 61 * $., $_) or die "$_: $!"'
        listTree "$project" >"$project.list"
    done
    shareCase smbnetfs
    echo
    shareCase gvfs
    echo
    rm -rf "$work/share-src"
    # --find on the share, with inventories against without: the whole case while the share is up.
    for client in smbnetfs gvfs; do
        ((!shareOnly)) || break
        if [[ $client == smbnetfs ]]; then read -r fv ff <<<"$findSmbnetfs"; else read -r fv ff <<<"$findGvfs"; fi
        name="--find, inventories against none, $fv x $(fmt "$ff") files, $client"
        echo "--find with inventories against without, $fv versions of $(fmt "$ff") files, through $client:"
        if shareUp "$client"; then
            findCase "$name" 0.2 "$fv" "$ff" "$smbDir/share/find" "$mnt/find"
            echo "  (the share lock was held for $((SECONDS - lockedAt)) s)"
        else
            skip "$name" "<= 0.2" "$shareError"
        fi
        shareDown
        echo
    done
else
    for client in smbnetfs gvfs; do
        for size in "${shareSizes[@]}"; do
            read -r files bytes _ <<<"$size"
            skip "$(shareCaseName "$files" "$bytes")" "-" "--no-share"
        done
    done
    skip "--find, inventories against none, smbnetfs" "<= 0.2" "--no-share"
    skip "--find, inventories against none, gvfs" "<= 0.2" "--no-share"
fi

if ((gluster && !shareOnly)); then
    glusterCases
fi

# The tiny files with one copy of them: a block and an inode each, and their folders.
needKiB=$((nMillion * 9)) needInodes=$((nMillion * 21 / 10))
read -r freeKiB freeInodes < <(df -k --output=avail,iavail "$work" | tail -1)
if ((shareOnly)); then
    million=0 millionReason=--share-only
elif ((million)) && ((freeKiB < needKiB || freeInodes < needInodes)); then
    million=0
    millionReason="needs $((needKiB / 1024 / 1024)) GiB and $(fmt "$needInodes") inodes free in $work's file system"
else
    millionReason=--no-million
fi
if ((glusterOnly)); then
    :
elif ((million)); then
    tiny=$work/cli/src/tiny$nMillion
    "$bin/make_files" "$tiny" "$nMillion" 100 0 64
    cliCase "$(fmt "$nMillion") tiny files, warm" 0.3 "cp -a + sync -f" "$tiny" "$work/cli/rev" "$work/cli" \
        --reps "$repsMillion"
    # The goal holds for 1,000,000 files; a smaller run shows the figure without it.
    memoryCase "peak RSS of --make-version, $(fmt "$nMillion") files" "$( ((nMillion >= 1000000)) && echo 50 || echo -)"
    removeTree "$tiny"
    echo
else
    skip "$(fmt "$nMillion") tiny files, warm" "<= 0.3" "$millionReason"
    skip "peak RSS of --make-version, $(fmt "$nMillion") files" "<= 50 MB" "$millionReason"
fi

if ((all)); then
    extraFailed=()
    extra() { "$@" || extraFailed+=("$(basename "$1")"); }
    "$here/make_fixture.sh" "$work"
    "$bin/make_files" "$work/files100k" 100000 10 0 2000
    extra "$bin/bench_tree_build" "$work/tree" 5
    echo
    extra "$bin/bench_filesystem" "$work" 5
    echo
    # The main window with its views shown: build, a tick at 100,000 nodes, and a whole revision
    # run against the bare core copy and cp -a; then the peak memory of one program run.
    mkdir -p "$work/gui"
    extra "$bin/bench_gui_main" "$work/tree" "$work/files100k" "$work/gui" 3 "$work/big" 2>/dev/null
    extra "$bin/bench_gui_main" --memory "$work/files100k" "$work/gui" 2>/dev/null
    if startXvfb; then
        echo "the same in a real X window (Xvfb):"
        QT_QPA_PLATFORM=xcb extra "$bin/bench_gui_main" "$work/tree" "$work/files100k" "$work/gui" 3 "$work/big" 2>/dev/null
        QT_QPA_PLATFORM=xcb extra "$bin/bench_gui_main" --memory "$work/files100k" "$work/gui" 2>/dev/null
        # Whether the window keeps painting while it copies 100,000 files: the largest gap between repaints, in ms.
        QT_QPA_PLATFORM=xcb extra "$bin/bench_gui_responsive" "$work/files100k" "$work/gui" 3 2>/dev/null
    fi
    echo
    # Reference copy with the same times, then a few files edited later.
    cp -a "$work/tree" "$work/ref"
    touch -d '+1 minute' "$work/tree/Folder_1/file_1.txt" "$work/tree/Folder_50/sub_3/file_2.txt" \
        "$work/tree/Folder_99/sub_9/part_98/file_9.txt"
    echo new >"$work/tree/Folder_7/brand_new.txt"
    extra "$bin/bench_changed_date" "$work/tree" "$work/ref" 5
    echo
    # The bare core copy against cp -a: alone, then each side followed by sync, warm and cold.
    mkdir -p "$work/out"
    extra "$bin/bench_copy_run" "$work/out" "$work/files100k" "$work/big" --reps 3 --no-sync
    extra "$bin/bench_copy_run" "$work/out" "$work/files100k" "$work/big" --reps 3
    if [[ -z $coldReason ]]; then
        extra "$bin/bench_copy_run" "$work/out" "$work/files100k" "$work/big" --reps 3 --cold --no-sync
        extra "$bin/bench_copy_run" "$work/out" "$work/files100k" "$work/big" --reps 3 --cold
    fi
    echo
    # The project state of a version (100,000 files whole, a tenth again in a partial version).
    mkdir -p "$work/state"
    extra "$bin/bench_project_state" "$work/state" "$work/files100k" --reps 3
    echo
    # What the progress line and the closing syncfs add to a run of 20,000 small files.
    mkdir -p "$work/overhead"
    extra "$bin/bench_run_overhead" "$work/overhead" --files 20000 --reps 5
    echo
    # Two equal files of 1 GiB against cmp; two versions of 100,000 files against diff -rq.
    extra "$bin/bench_compare" 1024 3 "$work"
    extra "$bin/bench_compare_versions" "$work" 5
    echo
    # A file's history over 200 versions of 5,000 files against stat, the search against find -iname.
    mkdir -p "$work/history"
    extra "$bin/bench_history" "$buildA/ablagor" "$work/history" "$work/history/rev" "$work/history/rev" 200 5000 5
    # The window's search against --find (goal 1.5): a manual of 7,000 files, about 1,200 copies
    # found, in 30 versions (many lines to one batch) and in 300 (many batches).
    for versions in 30 300; do
        for flags in "" --inventories; do
            mkdir -p "$work/search$versions"
            extra "$bin/bench_gui_search" ${flags:+"$flags"} "$buildA/ablagor" "$work/search$versions" "$versions" 7000 \
                1200 5 2>/dev/null
            removeTree "$work/search$versions"
        done
    done
    # --find over one inventory of a million items against one of a thousand: the peak RSS.
    mkdir -p "$work/find-memory"
    extra "$bin/bench_find_inventories" --memory "$buildA/ablagor" "$work/find-memory"
    removeTree "$work/find-memory"
    for tree in history tree ref big small; do removeTree "$work/$tree"; done
    echo
    if ((share)); then
        echo "on the share through smbnetfs: the probe, the marker refresh, the history"
        if shareUp smbnetfs; then
            mkdir -p "$mnt/bench"
            extra "$bin/bench_probe" "$mnt/bench" "$work/probe" --files 20000 --reps 2
            extra "$bin/bench_marker_refresh" "$mnt/bench" --files 20000 --reps 3
            mkdir -p "$work/history-share"
            extra "$bin/bench_history" "$buildA/ablagor" "$work/history-share" "$smbDir/share/history" \
                "$mnt/history" 200 5000 3
        else
            echo "  skipped: $shareError"
            extraFailed+=("share extras ($shareError)")
        fi
        shareDown
        echo
    fi
fi
stopXvfb

# ---- the table ----
total=$((SECONDS - startedAt))
echo "Summary$( ((quick)) && echo ' (--quick: fewer files than the goals are set for)'): medians of $reps" \
    "rounds$( ((million)) && echo " ($repsMillion for the tiny files)"), sides taking turns at going first;" \
    "ratio = Ablagor / peer"
echo "  A: $descA"
[[ -z $descB ]] || echo "  B: $descB"
((!share)) || echo "  on the share: cp -r --preserve=timestamps keeps no times there (smbnetfs and gvfs); Met counts" \
    "the times each side kept, to the second"
echo "  rounds: each round's ratio; load: the 1-minute load average as the case began ($(nproc) cores);" \
    "took: the case's seconds"
{
    printf 'Case\tBuild\tAblagor\tPeer\tRatio\tRounds\tGoal\tMet\tLoad\tTook\n'
    cat "$summary"
} | awk -F'\t' '
    { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } rows = NR; cols = NF }
    END {
        for (r = 1; r <= rows; r++) {
            line = ""
            for (i = 1; i <= cols; i++) line = line sprintf(i < cols ? "%-" w[i] "s  " : "%s", cell[r, i])
            print line
            if (r == 1) { line = ""; for (i = 1; i <= cols; i++) { s = sprintf("%" w[i] "s", ""); gsub(/ /, "-", s); line = line s (i < cols ? "  " : "") } print line }
        }
    }'
if ((all)) && ((${#extraFailed[@]})); then echo "failed among the other benchmarks: ${extraFailed[*]}"; fi
echo "whole run: $((total / 60)) min $((total % 60)) s"
