#!/usr/bin/env bash
# Starts the real evalgui in a window on a virtual X server, waits for the
# start panel's window, and checks that a screenshot of it is not blank.
# usage: window_test.sh <evalgui> <work-dir>
set -euo pipefail
evalgui=$1
work=$2
mkdir -p "$work"
# Xvfb picks a free display itself and writes its number once it is
# ready, so that test runs beside other X servers never collide.
xvfb=""
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
fail() {
  echo "window_test: $*" >&2
  echo "--- evalgui.log" >&2; cat "$work/evalgui.log" >&2 2>/dev/null || true
  echo "--- xvfb.log" >&2; cat "$work/xvfb.log" >&2 2>/dev/null || true
  exit 1
}

start_x_server() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  # A loaded machine can take a while to start the server.
  for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "the X server did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || fail "the X server does not answer"
}

title="EVK4417 Evaluation Software (simulated board)"
window=""
# An X server that answered and then refused the program's connection is
# the machine's trouble, not the program's: a fresh server, at most twice.
for attempt in 1 2 3; do
  start_x_server
  env -u QT_QPA_PLATFORM "$evalgui" >"$work/evalgui.log" 2>&1 &
  app=$!
  for _ in $(seq 100); do
    window=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | awk '{print $1}' | head -n 1 || true)
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] && break
  if kill -0 "$app" 2>/dev/null || ! grep -q "could not connect to display" "$work/evalgui.log"; then
    kill -0 "$app" 2>/dev/null || fail "evalgui ended before showing its window"
    break
  fi
  echo "window_test: attempt $attempt: the X server refused the connection; a fresh one" >&2
  kill "$xvfb" 2>/dev/null || true
  wait "$app" "$xvfb" 2>/dev/null || true
  app="" xvfb=""
done
[ -n "$window" ] || fail "no window titled '$title' appeared"
sleep 0.5 # let it paint

xwd -silent -id "$window" >"$work/start_panel.xwd"
convert "xwd:$work/start_panel.xwd" "$work/start_panel.png"
spread=$(convert "$work/start_panel.png" -colorspace Gray -format '%[fx:standard_deviation]' info:)
echo "window_test: window $window, grey-level spread $spread"
awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' || fail "the start panel's screenshot is blank"
echo "window_test: passed"
