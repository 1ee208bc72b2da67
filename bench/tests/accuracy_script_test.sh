#!/usr/bin/env bash
# The accuracy-curves panel from an automation script, every control a
# person can reach: a simulated sweep's log loaded again, the reference and
# class chosen, the result printed, the curves and plot saved, an
# unwritable CSV path, a malformed log.
# usage: accuracy_script_test.sh <evalgui> <work-dir> <sweep-log>
set -euo pipefail
evalgui=$1
work=$2/accuracy_script
log=$3
mkdir -p "$work"
rm -f "$work"/curves.*
fail() { echo "accuracy_script_test: $*" >&2; cat "$work/err" >&2; exit 1; }

# The log with one step's row garbled (its line 9) and its last row cut short.
awk 'NR == 9 { print "2048\tgarbled"; next } { print }' "$log" | head -c -40 > "$work/malformed.dat"

cat > "$work/script" <<SCRIPT
menu MAINMENU_BOARD_USB
menu MAINMENU_PANELS_ACCURACY
answer file $log
commit PNL_ACCURACY_LOAD
set PNL_ACCURACY_REF_PHASE 0
commit PNL_ACCURACY_REF_PHASE
set PNL_ACCURACY_REF_CURRENT 2048
commit PNL_ACCURACY_REF_CURRENT
set PNL_ACCURACY_CLASS 1
commit PNL_ACCURACY_CLASS
print-panel PNL_ACCURACY
answer new $work/curves.csv
commit PNL_ACCURACY_SAVE_CSV
answer new $work/curves.png
commit PNL_ACCURACY_SAVE_PLOT
answer new $work/curves.pdf
commit PNL_ACCURACY_SAVE_PLOT
answer new $work/no_such_folder/curves.csv
commit PNL_ACCURACY_SAVE_CSV
answer file $work/malformed.dat
commit PNL_ACCURACY_LOAD
print PNL_ACCURACY_READ
screenshot PNL_ACCURACY $work/panel.png
quit 0
SCRIPT
cd "$work"
set +e
out=$(QT_QPA_PLATFORM=offscreen timeout 60 "$evalgui" --script "$work/script" 2>"$work/err")
status=$?
set -e
echo "$out"
[ "$status" -eq 0 ] || fail "the script ended with status $status"
grep -qx 'PNL_ACCURACY_CLASS = 1 "0.5 S (IEC 62053-22)"' <<<"$out" || fail "class not chosen"
grep -qx 'PNL_ACCURACY_READ = "[0-9]* steps in 3 phase blocks"' <<<"$out" || fail "log not read whole"
grep -q '^PNL_ACCURACY_PF1 = "phase 0 deg: within class 0.5 S from ' <<<"$out" || fail "PF 1 result"
grep -q '^PNL_ACCURACY_PF05 = "phase 60 deg: within class 0.5 S from ' <<<"$out" || fail "PF 0.5 result"
grep -q '^PNL_ACCURACY_PF08 = "phase -37 deg: within class 0.5 S from ' <<<"$out" || fail "PF 0.8 result"
[ "$(head -c 4 "$work/curves.png" | od -An -c | tr -d ' ')" = '211PNG' ] || fail "no PNG plot"
[ "$(head -c 5 "$work/curves.pdf")" = '%PDF-' ] || fail "no PDF plot"
[ "$(head -n 1 "$work/curves.csv" | cut -d, -f1)" = 'power factor' ] || fail "no CSV header"
[ "$(grep -c '^PF ' "$work/curves.csv")" -ge 3 ] || fail "no CSV rows"
grep -qxF "popup message \"Error\" \"The curves could not be written to \"$work/no_such_folder/curves.csv\".\"" <<<"$out" ||
  fail "no message for the unwritable CSV path"
grep -q '^PNL_ACCURACY_READ = "[0-9]* steps in 3 phase blocks; line 9 could not be read: column 2 is not a number (2 lines skipped)"' <<<"$out" ||
  fail "the malformed log's first bad line not named"
echo "accuracy_script_test: passed"
