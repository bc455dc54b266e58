#!/bin/bash
# The editor's save killed with SIGKILL at random points, RUNS times (100 unless given): each
# time a fresh copy of the demo is saved again and again (a new window each save) by the
# editor's test binary, killed after a random delay, and opened again; the project on disk must
# then be the last save that completed or, whole, the one after it. Slow (a minute or more):
# run by hand, never in the suite.
#   scripts/save-kill-probe.sh [build folder] [runs]
set -u
build=${1:-build}
runs=${2:-100}
bin="$build/editor/editor_tests"
[ -x "$bin" ] || bin=$(find "$build" -name editor_tests -type f -perm -u+x | head -1)
[ -x "$bin" ] || { echo "no editor_tests under $build" >&2; exit 2; }
work=$(mktemp -d /tmp/save-kill-probe.XXXXXX)
# The demo without its window of the operational log, which is read only with an archive
# configured (docs/archive.md); the editor's test binary has none.
src=$work/demo
cp -r "$(cd "$(dirname "$0")/.." && pwd)/examples/demo" "$src"
rm "$src/Static/OperLog" && sed -i '/FormName="OperLog"/d' "$src/Static/ListOfForms.xml"
export QT_QPA_PLATFORM=offscreen
filter='--gtest_also_run_disabled_tests --gtest_filter=EditorTest.DISABLED_SaveKillProbe'
old=0 new=0 bad=0 finished=0 undone=0
for ((i = 1; i <= runs; ++i)); do
    rm -rf "$work/run" && mkdir -p "$work/run/saved"
    cp -r "$src" "$work/run/project" && cp -r "$src" "$work/run/saved/0"
    ULV_PROBE_DIR="$work/run" ULV_PROBE_MODE=save "$bin" $filter >"$work/save.log" 2>&1 &
    pid=$!
    # Start-up takes about a second; the saves follow one another after it.
    sleep "$(awk -v s=$RANDOM 'BEGIN { srand(s); printf "%.3f", 0.8 + rand() * 2.5 }')"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    ULV_PROBE_DIR="$work/run" ULV_PROBE_MODE=check "$bin" $filter >"$work/check.log" 2>&1
    rc=$?
    line=$(grep -m1 '^result:' "$work/check.log")
    if [ $rc -ne 0 ] || [ -z "$line" ]; then
        bad=$((bad + 1))
        echo "run $i: FAILED"; grep -E 'Failure|Expected|Which is|gone|result' "$work/check.log" | head -20
        cp -r "$work/run" "$work/failed-$i"
        continue
    fi
    case "$line" in
    *"the save after it"*) new=$((new + 1)) ;;
    *) old=$((old + 1)) ;;
    esac
    case "$line" in *"завершено"*) finished=$((finished + 1)) ;; esac
    case "$line" in *"отменено"*) undone=$((undone + 1)) ;; esac
    echo "run $i: $line"
done
echo "runs $runs: the last save on disk $old, the save after it $new, mixed or unreadable $bad;" \
     "cut-short saves finished on opening $finished, undone $undone (folder $work)"
[ $bad -eq 0 ]
