#!/usr/bin/env bash
# Kept for callers written before scripts/xtest-run.sh: runs the command under openbox on an
# X server of its own (whatever DISPLAY the caller had), so no two runs share a display or a
# window manager. New tests use ULV_XRUN (cmake/Ulvenor.cmake).
#   scripts/with-window-manager.sh COMMAND [ARGS...]
exec "$(dirname "$0")/xtest-run.sh" "$@"
