#!/usr/bin/env bash
# Shows whether the tests flake under load: runs the whole suite ROUNDS times at -j$(nproc) and
# the tests on a real X server X_ROUNDS times at -j4, beside nproc busy processes at nice 5 that
# load every core (the tests keep most of each), and prints the failures by name.
#   scripts/flake-rounds.sh [--build DIR] [--no-load] ROUNDS X_ROUNDS
# The build must be there (./test.sh or cmake --build). Each round's output is kept in
# DIR/flake-rounds/; the exit status is 0 only when every round passed. The busy processes die
# with the script, on its end, Ctrl+C, a kill, or a failure.
set -u
build=build
load=1
while [[ $# -gt 0 ]]; do
  case $1 in
  --build)
    build=$2
    shift 2
    ;;
  --no-load)
    load=0
    shift
    ;;
  -h | --help)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  *) break ;;
  esac
done
if [[ $# -ne 2 || ! $1 =~ ^[0-9]+$ || ! $2 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [--build DIR] [--no-load] ROUNDS X_ROUNDS" >&2
  exit 2
fi
rounds=$1
xrounds=$2
cd "$(dirname "$0")/.." || exit 1
if [[ ! -f $build/CTestTestfile.cmake ]]; then
  echo "flake-rounds: no build in $build (run ./test.sh or cmake --build first)" >&2
  exit 2
fi
build=$(cd "$build" && pwd)
logs=$build/flake-rounds
rm -rf "$logs"
mkdir -p "$logs" || exit 1
cores=$(nproc)

busy=()
under_way=
# The round under way (ctest and its tests, a session of their own) and the busy processes
# end with the script.
finish() {
  local pid
  [[ -n $under_way ]] && kill -TERM -- -"$under_way" 2>/dev/null
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  under_way=
  busy=()
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
orphanless=()
orphanless_term=()
if command -v setpriv >/dev/null; then
  orphanless=(setpriv --pdeathsig KILL)
  orphanless_term=(setpriv --pdeathsig TERM)
fi
if ((load)); then
  # Each dies with this script even when it is killed outright (setpriv --pdeathsig).
  for ((i = 0; i < cores; ++i)); do
    "${orphanless[@]}" nice -n 5 sh -c 'while :; do :; done' &
    busy+=($!)
  done
  echo "flake-rounds: $cores busy processes at nice 5: ${busy[*]}"
fi

declare -A failed_by_name=()
failed_rounds=0
total_rounds=0
# run KIND ROUND ARGS...: one ctest round; its failures counted by name.
run() {
  local kind=$1 round=$2
  shift 2
  local log=$logs/$kind-$round.log start=$SECONDS
  local loadavg
  loadavg=$(cut -d' ' -f1-3 /proc/loadavg)
  # In the background, so that a signal to the script acts at once, not after the round.
  # Told to end (TERM) if the script is killed outright.
  (cd "$build" && QT_QPA_PLATFORM=offscreen exec setsid "${orphanless_term[@]}" ctest --output-on-failure "$@") \
    >"$log" 2>&1 &
  under_way=$!
  wait "$under_way"
  local rc=$? names
  under_way=
  ((total_rounds++))
  names=$(sed -n '/The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]\{1,\} - \(.*\)$/\1/p')
  if ((rc == 0)); then
    printf '%s round %d: passed in %d s, load %s\n' "$kind" "$round" $((SECONDS - start)) "$loadavg"
    return
  fi
  ((failed_rounds++))
  [[ -n $names ]] || names="ctest ended with $rc (no test named; see $log)"
  printf '%s round %d: FAILED in %d s, load %s:\n' "$kind" "$round" $((SECONDS - start)) "$loadavg"
  local line key
  while IFS= read -r line; do
    printf '  %s\n' "$line"
    key=${line%% \(*}
    failed_by_name[$key]=$((${failed_by_name[$key]:-0} + 1))
  done <<<"$names"
}

for ((r = 1; r <= rounds; ++r)); do
  run suite "$r" -j"$cores" --timeout 600
done
for ((r = 1; r <= xrounds; ++r)); do
  run x11 "$r" -R x11 -j4
done

loaded="load off"
((load)) && loaded="beside $cores busy processes at nice 5"
echo "flake-rounds: $((total_rounds - failed_rounds)) of $total_rounds rounds passed (the suite $rounds at -j$cores, the X tests $xrounds at -j4, $loaded); logs in $logs"
if ((failed_rounds > 0)); then
  echo "failures by name:"
  for name in "${!failed_by_name[@]}"; do
    printf '  %3d  %s\n' "${failed_by_name[$name]}" "$name"
  done | sort -rn
  exit 1
fi
exit 0
