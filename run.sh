#!/usr/bin/env bash
# Builds the workstation and starts it in Work mode on the demo project.
# Extra arguments go to the program (for example /cfg for Config mode).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
if [ -x "$BUILD_DIR/bin/Ulvenor" ]; then
  exec "$BUILD_DIR/bin/Ulvenor" "$@"
fi
echo "The program Ulvenor is not built yet: only the libraries and their tests exist." >&2
