#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb) under openbox, with the xcb platform, as a
# person's desktop would frame its windows; exits with the command's status. Every X test of
# the build runs through it (ULV_XRUN in cmake/Ulvenor.cmake).
#   scripts/xtest-run.sh [--screen WxHxDEPTH] COMMAND [ARGS...]
#
# Several X tests start at once (ctest -j, other builds on the machine): the server picks a
# free display itself and tells its number once it accepts connections (-displayfd), so no
# two tests guess the same display; a cookie keeps other programs off it. The window
# manager is waited for by its announcement on the root window (_NET_SUPPORTING_WM_CHECK),
# heard as a property event; the only bound is ULV_XTEST_START_LIMIT seconds (default 60),
# far below the tests' own CTest timeout.
set -u
screen=1920x1080x24
if [[ ${1:-} == --screen ]]; then
  screen=$2
  shift 2
fi
if [[ $# -eq 0 ]]; then
  echo "usage: $0 [--screen WxHxDEPTH] COMMAND [ARGS...]" >&2
  exit 2
fi
limit=${ULV_XTEST_START_LIMIT:-60}

tmp=$(mktemp -d -t ulv-xtest.XXXXXX) || exit 1
xvfb=
wm=
spy=
cmd=
finish() {
  [[ -n $cmd ]] && kill "$cmd" 2>/dev/null
  [[ -n $spy ]] && kill "$spy" 2>/dev/null
  [[ -n $wm ]] && kill "$wm" 2>/dev/null
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap finish EXIT
trap 'exit 143' TERM INT HUP
fail() {
  echo "xtest-run: $*" >&2
  [[ -s $tmp/xvfb.log ]] && sed 's/^/xtest-run: Xvfb: /' "$tmp/xvfb.log" >&2
  [[ -s $tmp/wm.log ]] && sed 's/^/xtest-run: openbox: /' "$tmp/wm.log" >&2
  exit 1
}

# The server reads every cookie of its file, whatever display the entry names; clients look
# theirs up by display, added once the number is known.
cookie=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
export XAUTHORITY=$tmp/auth
xauth -q add :0 . "$cookie" 2>/dev/null || fail "xauth cannot write $XAUTHORITY"

mkfifo "$tmp/display" || fail "cannot make a fifo in $tmp"
# The server and the window manager die with this script, even when it is killed outright
# (a test's timeout).
orphanless=()
command -v setpriv >/dev/null && orphanless=(setpriv --pdeathsig KILL)
# -noreset: a server resets when its last client leaves and refuses connections meanwhile;
# the look for the window manager below may be that last client a moment before openbox
# connects.
"${orphanless[@]}" Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$XAUTHORITY" \
  3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
number=
read -r -t "$limit" number <"$tmp/display"
[[ $number =~ ^[0-9]+$ ]] || fail "Xvfb did not start within ${limit} s"
export DISPLAY=:$number
xauth -q add "$DISPLAY" . "$cookie" 2>/dev/null || fail "xauth cannot write $XAUTHORITY"

# Listen to the root window's property before the window manager starts, so its
# announcement cannot slip past; a plain look each second covers a spy that was still
# reading the first value when it came.
announced() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
exec {events}< <(exec xprop -root -spy _NET_SUPPORTING_WM_CHECK 2>/dev/null)
spy=$!
"${orphanless[@]}" openbox --sm-disable >"$tmp/wm.log" 2>&1 &
wm=$!
start=$SECONDS
until announced; do
  line=
  if [[ -n $spy ]]; then
    read -r -t 1 -u "$events" line
    status=$?
    [[ $line == *'window id'* ]] && break
    ((status == 0)) && continue
    # The spy ended (no event stream): the plain look, a few times a second.
    ((status > 128)) || { exec {events}<&-; spy=; }
  else
    sleep 0.2
  fi
  kill -0 "$wm" 2>/dev/null || fail "openbox ended before it managed the screen"
  ((SECONDS - start < limit)) || fail "openbox did not manage the screen within ${limit} s"
done
if [[ -n $spy ]]; then
  kill "$spy" 2>/dev/null
  exec {events}<&-
  spy=
fi

# The test's own limit (TestMain.cpp): past it the test ends itself naming its step, well
# before CTest's timeout (300 s) less this start (at most ULV_XTEST_START_LIMIT).
export ULV_TEST_LIMIT=${ULV_TEST_LIMIT:-200}
# In the background, so that a signal to this script ends it at once; stdin stays the
# script's.
QT_QPA_PLATFORM=xcb "$@" <&0 &
cmd=$!
wait "$cmd"
rc=$?
cmd=
kill -0 "$wm" 2>/dev/null || echo "xtest-run: the window manager ended while the command ran" >&2
exit $rc
