#!/usr/bin/env bash
# What an installation of the workstation makes on a computer, beyond its packages: the
# group of the workstation's users and the folder of single-instance locks they share.
# Only root and that group may write the folder, so no other local user can take a
# project's lock and keep the workstation from starting (docs/security.md).
# Usage: sudo scripts/install-workstation.sh [user ...]   (users to add to the group)
set -euo pipefail

GROUP=ulvenor
LOCKS=/var/lib/ulvenor/locks

if [ "$(id -u)" -ne 0 ]; then
  echo "Run as root." >&2
  exit 1
fi
getent group "$GROUP" >/dev/null || groupadd --system "$GROUP"
for user in "$@"; do
  usermod -a -G "$GROUP" "$user"
done
install -d -m 0755 -o root -g root "$(dirname "$LOCKS")"
install -d -m 0770 -o root -g "$GROUP" "$LOCKS"
