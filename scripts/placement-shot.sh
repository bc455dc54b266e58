#!/usr/bin/env bash
# Runs the built program on the placement fixture (shell/tests/data/projects/placement) under
# Xvfb with openbox (scripts/xtest-run.sh), clicks the button that opens the window placed
# with wpMainFormCenter, takes a screenshot and lists every window with its geometry and state.
#   scripts/placement-shot.sh [OUT.png]
# Expected: the control form maximised; "Free window (AutoStart)" at 80,700 and the yellow
# borderless window at 1450,700 (offsets from the work area); the centred window centred on the
# main window; the date-time panel on the main window.
set -u
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-placement-shot.png}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r shell/tests/data/projects/placement "$work/placement"
export XDG_CONFIG_HOME=$work/config ULVENOR_LOCK_DIR=$work
mkdir -p "$XDG_CONFIG_HOME/ZOV"
printf '[Software]\nZOV\\Ulvenor\\Projects\\LastProject_0=%s\n' "$work/placement/Placement.veskx" \
  > "$XDG_CONFIG_HOME/ZOV/Ulvenor.ini"
scripts/xtest-run.sh bash -c '
  "$1/build/bin/Ulvenor" >"$3/out.log" 2>&1 & app=$!
  sleep 8
  form=$(xdotool search --onlyvisible --name "ВЕСК" | head -1)
  eval $(xwininfo -id "$form" | awk "/Absolute upper-left X/{print \"X=\"\$4}/Absolute upper-left Y/{print \"Y=\"\$4}")
  # The button lies at 20,100 on the main window, below the 45-pixel control panel.
  xdotool mousemove $((X + 170)) $((Y + 45 + 120)) click 1
  sleep 3
  import -window root "$2"
  echo "screenshot: $2"
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    name=$(xdotool getwindowname $w 2>/dev/null)
    g=$(xwininfo -id $w 2>/dev/null | awk "/Absolute upper-left X/{x=\$4}/Absolute upper-left Y/{y=\$4}/Width:/{w=\$2}/Height:/{h=\$2}END{print w\"x\"h\"+\"x\"+\"y}")
    state=$(xprop -id $w _NET_WM_STATE 2>/dev/null | sed "s/.*= //;s/_NET_WM_STATE_//g")
    printf "window %s  %s  [%s]\n" "$g" "$name" "${state:-}"
  done
  kill $app; sleep 1; kill -9 $app 2>/dev/null
  true' _ "$root" "$out" "$work"
