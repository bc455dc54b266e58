#!/usr/bin/env bash
# The seed tool fills the archive file it is given, or none: where the alias already names
# another archive, it says so, ends with 1, and neither file is made or changed.
set -euo pipefail
seed=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export ULV_ARCHIVE_ALIASES=$dir/ArchiveAliases.ini
"$seed" --db "$dir/first.db" --log-rows 5 >/dev/null
before=$(sha256sum "$dir/first.db" "$ULV_ARCHIVE_ALIASES")
if "$seed" --db "$dir/second.db" --log-rows 5 >"$dir/out" 2>&1; then
  echo "FAIL: a second --db under the same alias was filled"; exit 1
fi
grep -q "names another archive" "$dir/out" || { echo "FAIL: not told:"; cat "$dir/out"; exit 1; }
[ ! -e "$dir/second.db" ] || { echo "FAIL: second.db was made"; exit 1; }
[ "$before" = "$(sha256sum "$dir/first.db" "$ULV_ARCHIVE_ALIASES")" ] || { echo "FAIL: the first archive changed"; exit 1; }
# The same file again is filled, as the first run did.
"$seed" --db "$dir/first.db" --log-rows 5 >/dev/null
echo "seed: fills only the named file"
