#!/usr/bin/env bash
# The conversion logger end to end: evalgui headless on the simulated bench,
# driven by an automation script that switches logging on, chooses the file,
# runs Continuous, stops it and reads the result; then the same with a file
# on a full disk (/dev/full), where logging stops and the run goes on.
# usage: conversion_log_script_test.sh <evalgui> <work-dir>
set -euo pipefail
evalgui=$1
work=$2/conversion_log_script
mkdir -p "$work"
cd "$work"
fail() { echo "conversion_log_script_test: $*" >&2; cat "$work/err" >&2; exit 1; }

# run_script NAME LOG-PATH: a continuous run of blocks of 5 frames at the
# shortest cycle (10 frames a second), logged to LOG-PATH; prints the
# script's output.
run_script() {
  cat > "$work/$1.script" <<SCRIPT
menu MAINMENU_BOARD_USB
menu MAINMENU_PANELS_SETUP
set PNL_SETUP_CY_COUNT 400
commit PNL_SETUP_CY_COUNT
menu MAINMENU_PANELS_CONVERSION
set PNL_CONV_AVERAGE 5
answer new $2
set PNL_CONV_LOG 1
commit PNL_CONV_LOG
print PNL_CONV_LOG_FILE
set PNL_CONV_TREND_OF 1
commit PNL_CONV_TREND_OF
commit PNL_CONV_CONTINUOUS
wait 2.5
commit PNL_CONV_STOP
print PNL_CONV_LOG
print PNL_CONV_LOG_ROWS
print PNL_CONV_LOG_STATUS
print PNL_CONV_MEAN1
screenshot PNL_CONV $1.png
export-graph PNL_CONV_TREND $1-trend.png
quit 0
SCRIPT
  set +e
  out=$(QT_QPA_PLATFORM=offscreen timeout 60 "$evalgui" --script "$work/$1.script" 2>"$work/err")
  status=$?
  set -e
  echo "$out"
  [ "$status" -eq 0 ] || fail "$1: exit status $status"
}

# A run logged to a file: the header, a row per frame in whole blocks, as
# many rows as the panel says reached the disk.
log="$work/run.csv"
rm -f "$log"
out=$(run_script logged "$log")
echo "$out"
grep -qx "PNL_CONV_LOG_FILE = \"$log\"" <<<"$out" || fail "the chosen file is not shown"
grep -qx 'PNL_CONV_LOG = 0' <<<"$out" || fail "the Log switch is not off after the run"
rows=$(sed -n 's/^PNL_CONV_LOG_ROWS = \([0-9]*\).*/\1/p' <<<"$out")
[ -n "$rows" ] || fail "no row count printed"
grep -qx "PNL_CONV_LOG_STATUS = \"Logged $rows frames to $log.\"" <<<"$out" ||
  fail "the logger's status does not name $rows frames and the file"
[ "$rows" -ge 10 ] || fail "only $rows frames in 2.5 s of 10 frames a second"
[ $((rows % 5)) -eq 0 ] || fail "$rows rows: the file does not end on a whole block"
[ "$(($(wc -l < "$log") - 1))" -eq "$rows" ] || fail "the file has not $rows rows"
header=$(head -n 1 "$log" | tr -d '\r')
case "$header" in
"time (s since "*"),average power (fraction of full scale),RMS current (fraction of full scale),RMS voltage (fraction of full scale),temperature (degC),fundamental reactive power (fraction of full scale)") ;;
*) fail "header: $header" ;;
esac
# Every row: a time and five numbers; the RMS current of the bench's line
# is well above zero and below full scale.
awk -F, 'NR > 1 { if (NF != 6 || $3 <= 0.01 || $3 >= 1) { print "bad row " NR ": " $0; bad = 1 } }
         END { exit bad }' "$log" || fail "a row is not a frame"
[ -s "$work/logged.png" ] && [ -s "$work/logged-trend.png" ] || fail "no pictures of the panel"

# A full disk: the log stops with a line on the panel, the run goes on to
# its Stop, and the program ends normally.
out=$(run_script full /dev/full)
echo "$out"
grep -q '^PNL_CONV_LOG_STATUS = "Logging stopped at [0-9:]*: could not write the log file /dev/full (No space left on device). The run goes on."$' <<<"$out" ||
  fail "no message of the full disk"
grep -qx 'PNL_CONV_LOG = 0' <<<"$out" || fail "the Log switch is still on"
mean=$(sed -n 's/^PNL_CONV_MEAN1 = \([0-9.e-]*\).*/\1/p' <<<"$out")
awk -v m="$mean" 'BEGIN { exit !(m > 0.01) }' || fail "the run did not go on: mean $mean"
if grep -q '^popup message' <<<"$out"; then fail "a box was shown"; fi
echo "conversion_log_script_test: passed"
