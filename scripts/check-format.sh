#!/usr/bin/env bash
# Checks that C++ files are formatted by .clang-format (clang-format 14, Debian 12's; other
# versions format some constructs differently).
#   scripts/check-format.sh              every tracked C++ file (the tree is formatted whole)
#   scripts/check-format.sh BASE         the C++ files changed since the commit BASE
#   scripts/check-format.sh --fix [BASE] formats them in place instead
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
if [ "${1:-}" = "--fix" ]; then fix=1; shift; fi
base="${1:-${ULV_FORMAT_BASE:-}}"

cf=""
for c in clang-format-14 clang-format; do
  if command -v "$c" >/dev/null 2>&1; then cf="$c"; break; fi
done
if [ -z "$cf" ]; then
  echo "check-format: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

if [ -n "$base" ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h' '*.c')
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c')
fi
[ ${#files[@]} -eq 0 ] && exit 0

if [ $fix -eq 1 ]; then
  "$cf" -i "${files[@]}"
  exit 0
fi
if ! "$cf" --dry-run -Werror "${files[@]}" 2>/tmp/check-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/check-format.$$ | cut -d: -f1 | sort -u |
    sed 's/^/not formatted: /' >&2
  rm -f /tmp/check-format.$$
  echo "check-format: run scripts/check-format.sh --fix${base:+ $base}" >&2
  exit 1
fi
rm -f /tmp/check-format.$$
