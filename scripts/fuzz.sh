#!/usr/bin/env bash
# Builds the libFuzzer programs with clang in build-fuzz/ and runs each for a bounded time on
# its seeds, its regression corpus and the corpus it grew on earlier runs (build-fuzz/corpus).
# Usage: scripts/fuzz.sh [seconds per target, default $FUZZ_SECONDS or 30] [target ...]
# Seeds: the repository files listed for the target (build-fuzz/fuzz/<t>.seeds), a stored
# corpus fuzz/corpus/<t>/ and the regression inputs fuzz/regression/<t>/; a dictionary
# fuzz/<t>.dict when there is one.
# A finding leaves crash-*/leak-*/timeout-* files in build-fuzz/findings/<target>/ and makes
# the script fail. Needs clang; docs/fuzzing.md.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-${FUZZ_SECONDS:-30}}
shift || true
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${FUZZ_JOBS:-3}
# Seconds one input may take (wall clock). On a loaded machine, or under nice, raise it: a
# slow moment of the sanitizer's allocator is no finding.
TIMEOUT=${FUZZ_TIMEOUT:-10}

if ! command -v clang++ >/dev/null; then
  echo "clang++ not found: the fuzz targets need clang." >&2
  exit 2
fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DULV_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Targets with seeds from the repository, and targets with a stored seed corpus of their own.
  for f in "$BUILD"/fuzz/*.seeds; do [ -e "$f" ] && targets+=("$(basename "$f" .seeds)"); done
  for d in fuzz/corpus/*/; do
    [ -d "$d" ] || continue
    t=$(basename "$d")
    [[ " ${targets[*]} " == *" $t "* ]] || targets+=("$t")
  done
fi
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/fuzz/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# The targets run side by side, up to JOBS at once (each is one process on one core), each
# into its own log; the logs are printed whole, in the targets' order, once all have ended.
logs="$BUILD/logs"
mkdir -p "$logs"
run_target() {
  local t=$1 corpus="$BUILD/corpus/$1" findings="$BUILD/findings/$1"
  mkdir -p "$corpus" "$findings"
  if [ -f "$BUILD/fuzz/$t.seeds" ]; then
    while IFS= read -r seed; do
      [ -n "$seed" ] && cp -n "$seed" "$corpus/" 2>/dev/null || true
    done < "$BUILD/fuzz/$t.seeds"
  fi
  local dirs=("$corpus")
  [ -d "fuzz/corpus/$t" ] && dirs+=("fuzz/corpus/$t")
  [ -d "fuzz/regression/$t" ] && dirs+=("fuzz/regression/$t")
  local dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  echo "== $t (${SECONDS_PER_TARGET} s)"
  if ! "$BUILD/bin/${t}_fuzz" -max_total_time="$SECONDS_PER_TARGET" -timeout="$TIMEOUT" -rss_limit_mb=2048 \
      -max_len=65536 -artifact_prefix="$findings/" -print_final_stats=1 "${dict[@]}" "${dirs[@]}" 2>&1; then
    echo "finding in $t: see $findings"
    return 1
  fi
}
# The runs under way die with the script (Ctrl+C, a kill).
pids=()
trap 'for p in "${pids[@]}"; do pkill -P "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done; exit 130' INT TERM HUP
for t in "${targets[@]}"; do
  rm -f "$logs/$t.rc"
  { run_target "$t" >"$logs/$t.log" 2>&1; echo $? >"$logs/$t.rc"; } &
  pids+=($!)
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
done
wait
status=0
for t in "${targets[@]}"; do
  cat "$logs/$t.log"
  # No exit status written means the run itself was killed: no pass.
  [ "$(cat "$logs/$t.rc" 2>/dev/null)" = 0 ] || { echo "finding in $t (or its run ended early): see $BUILD/findings/$t" >&2; status=1; }
done
exit $status
