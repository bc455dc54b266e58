#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on its seed corpus
# (fuzz/corpus/<target>); inputs it finds go to a temporary folder, not into the repository.
# FUZZ_SECONDS (default 30) bounds each run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-30}
JOBS=${FUZZ_JOBS:-3}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DULV_FUZZ=ON >/dev/null
status=0
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  cmake --build "$BUILD_DIR" -j "$JOBS" --target "${target}_fuzz"
  found=$(mktemp -d)
  dict=()
  if [ -f "fuzz/$target.dict" ]; then dict=(-dict="fuzz/$target.dict"); fi
  echo "fuzzing $target for ${SECONDS_EACH}s"
  if ! "$BUILD_DIR/bin/${target}_fuzz" -max_total_time="$SECONDS_EACH" -max_len=512 \
      -artifact_prefix="$found/" "${dict[@]}" "$found" "$corpus"; then
    echo "fuzz target $target failed; reproducer in $found" >&2
    status=1
  fi
done
exit $status
