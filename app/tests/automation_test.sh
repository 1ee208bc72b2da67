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
# On the simulated bench: a cycle count typed in decimal is written to the
# chip and read back into both fields; the setup panel is pictured.
cat > "$work/setup.script" <<'SCRIPT'
menu MAINMENU_BOARD_USB
menu MAINMENU_PANELS_SETUP
set PNL_SETUP_CY_COUNT 0400
commit PNL_SETUP_CY_COUNT
print PNL_SETUP_CY_COUNT_HEX
set PNL_SETUP_CY_COUNT_HEX 0x1F4
commit PNL_SETUP_CY_COUNT_HEX
print PNL_SETUP_CY_COUNT
screenshot PNL_SETUP automation_setup.png
quit 0
SCRIPT
set +e
out=$(QT_QPA_PLATFORM=offscreen timeout 60 "$evalgui" --script "$work/setup.script" 2>"$work/automation_test.err")
status=$?
set -e
echo "$out"
[ "$status" -eq 0 ] || fail "setup script ended with status $status"
grep -qx 'PNL_SETUP_CY_COUNT_HEX = 0x000190' <<<"$out" || fail "cycle count 0400 not read back as 400"
grep -qx 'PNL_SETUP_CY_COUNT = 500' <<<"$out" || fail "cycle count 0x1F4 not read back as 500"
[ -s "$work/automation_setup.png" ] || fail "no picture of the setup panel"

# A saved block as the data source: a tone of 4096 samples is analysed by
# the FFT test and its figures printed, then the spectrum is saved.
awk 'BEGIN { printf "QZ4417\r\n4000\r\n4096\r\n8388608\r\n";
             for (i = 0; i < 4096; i++) printf "%d\r\n", int(4000000 * sin(6.283185307179586 * 401.3 * i / 4096)) }' \
  > "$work/tone.add"
cat > "$work/fft.script" <<SCRIPT
answer file $work/tone.add
menu MAINMENU_BOARD_DISK
set PNL_DATA_GRAPHTYPE 1
menu MAINMENU_PANELS_COLLECTION
commit PNL_DATA_SETTINGS
set PNL_CONFIG_SAMPLES 4096
commit PNL_CONFIG_OK
commit PNL_DATA_COLLECT
print PNL_DATA_FIG1
print PNL_DATA_FIG2
print PNL_DATA_FIG3
print PNL_DATA_FIG4
print PNL_DATA_FIG5
print PNL_DATA_ENOB
print PNL_DATA_SFDR_DBC
print PNL_DATA_THD
print PNL_DATA_NOISE_DENSITY
commit PNL_DATA_DATA_IO
answer new $work/tone.fft
set PNL_OUTPUT_SAVE_FFT 1
commit PNL_OUTPUT_SAVE_FFT
commit PNL_OUTPUT_OK
screenshot PNL_DATA automation_fft.png
quit 0
SCRIPT
set +e
out=$(LUMO_BUS=none QT_QPA_PLATFORM=offscreen timeout 60 "$evalgui" --script "$work/fft.script" 2>"$work/automation_test.err")
status=$?
set -e
echo "$out"
[ "$status" -eq 0 ] || fail "FFT script ended with status $status"
sinad=$(sed -n 's/^PNL_DATA_FIG2 = \([0-9.]*\).*/\1/p' <<<"$out")
[ -n "$sinad" ] || fail "SINAD not printed"
awk -v s="$sinad" 'BEGIN { exit !(s > 120) }' || fail "SINAD $sinad of a clean 24-bit tone is too low"
[ -s "$work/automation_fft.png" ] || fail "no picture of the spectrum"
grep -qE '^PNL_DATA_SFDR_DBC = "[0-9]+\.[0-9]{2} dBc"$' <<<"$out" || fail "SFDR not printed in dBc"
grep -qE '^PNL_DATA_THD = "-[0-9]+\.[0-9]{2} dBc"$' <<<"$out" || fail "THD not printed in dBc"
grep -qE '^PNL_DATA_NOISE_DENSITY = "-[0-9]+\.[0-9]{2} dBFS/Hz"$' <<<"$out" ||
  fail "noise density not printed in dBFS/Hz"
# The converter figures are "#" lines after the header; the rest is the
# header and the 2049 rows.
[ "$(grep -vc '^#' "$work/tone.fft")" -eq 2054 ] || fail "the spectrum file has not 5 + 2049 lines besides its figures"
[ "$(grep -c '^#' "$work/tone.fft")" -eq 14 ] || fail "the spectrum file has not its 14 lines of figures"
echo "automation_test: passed"
