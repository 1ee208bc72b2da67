#!/usr/bin/env bash
# Runs evalgui headless on a script of user actions and checks what it did.
# usage: automation_test.sh <evalgui> <work-dir>
set -euo pipefail
evalgui=$1
work=$2
mkdir -p "$work"
script="$work/automation_test.script"
cat > "$script" <<'SCRIPT'
# Choose a data file, cancel, look at the data panel and quit with status 3.
print PNL_START_VERSION
menu MAINMENU_BOARD_USB
answer cancel
menu MAINMENU_BOARD_DISK
menu MAINMENU_PANELS_COLLECTION
set PNL_DATA_GRAPHTYPE 2
commit PNL_DATA_GRAPHTYPE
print PNL_DATA_GRAPHTYPE
screenshot PNL_DATA automation_data.png
quit 3
SCRIPT
cd "$work"
set +e
out=$(LUMO_BUS=none QT_QPA_PLATFORM=offscreen timeout 60 "$evalgui" --script "$script" 2>"$work/automation_test.err")
status=$?
set -e
echo "$out"
fail() { echo "automation_test: $*" >&2; cat "$work/automation_test.err" >&2; exit 1; }
[ "$status" -eq 3 ] || fail "exit status $status, expected 3"
grep -qx 'PNL_START_VERSION = "1.3"' <<<"$out" || fail "version not printed"
grep -qx 'popup message "EVK4417U not found." "Be sure it is properly connected and powered up."' <<<"$out" ||
  fail "the no-board message was not shown"
grep -qx 'popup file "Select a File" "\*.add"' <<<"$out" || fail "the file popup was not shown"
grep -qx 'PNL_DATA_GRAPHTYPE = 2 "Histogram"' <<<"$out" || fail "test selector not set"
[ -s "$work/automation_data.png" ] || fail "no picture of the data panel"

# A script naming a control that does not exist fails with status 1.
echo "commit PNL_DATA_NO_SUCH_CONTROL" > "$work/bad.script"
set +e
QT_QPA_PLATFORM=offscreen timeout 60 "$evalgui" --script "$work/bad.script" >/dev/null 2>&1
status=$?
set -e
[ "$status" -eq 1 ] || fail "a failing script ended with status $status, expected 1"
echo "automation_test: passed"
