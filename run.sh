#!/usr/bin/env bash
# Builds the workstation and starts it in Work mode on the demo project.
# Extra arguments go to the program (for example /cfg for Config mode).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
if [ ! -x "$BUILD_DIR/bin/Ulvenor" ]; then
  echo "The program Ulvenor is not built." >&2
  exit 1
fi

# The demo's values come from the simulated OPC server inside the program, whose address
# space the project names itself (examples/demo/opcsim.ini); nothing to set here.

# Without a settings folder of your own, a private one under the build folder is used and
# the demo is put first in its recent-project list, which is where Work mode finds its
# project. With XDG_CONFIG_HOME set, your own recent list decides.
if [ -z "${XDG_CONFIG_HOME:-}" ]; then
  export XDG_CONFIG_HOME=$PWD/$BUILD_DIR/demo-config
  mkdir -p "$XDG_CONFIG_HOME/ZOV"
  printf '[Software]\nZOV\\Ulvenor\\Projects\\LastProject_0=%s\n' "$PWD/examples/demo/Demo.veskx" \
    > "$XDG_CONFIG_HOME/ZOV/Ulvenor.ini"
fi
# The demo's archive: the alias "Demo" (named by the project's "Архив" item) in a private
# alias file, filled with a day of demo data the first time. ULV_ARCHIVE_ALIASES of your own
# decides instead.
if [ -z "${ULV_ARCHIVE_ALIASES:-}" ]; then
  export ULV_ARCHIVE_ALIASES=$PWD/$BUILD_DIR/demo-config/ArchiveAliases.ini
  if [ ! -f "$PWD/$BUILD_DIR/demo-config/demo-archive.db" ]; then
    "$BUILD_DIR/bin/ulvenor-archive-seed" --db "$PWD/$BUILD_DIR/demo-config/demo-archive.db" >/dev/null
  fi
fi
# The program's heap on transparent huge pages (a large project's load first touches a few
# hundred megabytes): glibc reads its tunable only as a process starts, so it is given here,
# before the program starts, which spares the program starting itself again to set it
# (ulvsystem::restartWithHugePageHeap). A hugetlb tunable of your own decides instead.
case "${GLIBC_TUNABLES:-}" in
  *glibc.malloc.hugetlb*) ;;
  "") export GLIBC_TUNABLES=glibc.malloc.hugetlb=1 ;;
  *) export GLIBC_TUNABLES="$GLIBC_TUNABLES:glibc.malloc.hugetlb=1" ;;
esac
exec "$BUILD_DIR/bin/Ulvenor" "$@"
