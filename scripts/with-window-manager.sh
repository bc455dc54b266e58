#!/usr/bin/env bash
# Runs a command on the current X display (DISPLAY, e.g. from xvfb-run) under openbox, as a
# person's desktop would frame its windows: starts the window manager, waits until it has
# taken the screen, runs the command and ends the window manager. Exits with the command's
# status.
#   xvfb-run -a scripts/with-window-manager.sh COMMAND [ARGS...]
set -u
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# The window manager announces itself on the root window once it manages the screen.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
"$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $rc
