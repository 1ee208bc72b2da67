#!/usr/bin/env bash
# Prints one line per fuzz target from its campaign log: runs, coverage and
# result. A run that failed says what it found and where the input is kept,
# also when it failed on a seed, before libFuzzer printed any coverage.
# Exits 1 when any target found something.
# usage: scripts/fuzz_summary.sh <log-dir> <target...>
set -uo pipefail
logs=$1
shift
found=0
# The last number after "<key>" in the log, or "?".
last_number() {
  local n
  n=$(grep -o "$1 *[0-9]*" "$2" 2>/dev/null | tail -1 | grep -o '[0-9]*$')
  echo "${n:-?}"
}
printf '%-28s %10s %8s %8s %s\n' target runs cov ft result
for name in "$@"; do
  log=$logs/$name.log
  runs=$(last_number 'stat::number_of_executed_units:' "$log")
  cov=$(last_number 'cov:' "$log")
  ft=$(last_number 'ft:' "$log")
  if grep -qx "$name: exit 0" "$log" 2>/dev/null; then
    result=clean
  else
    found=1
    input=$(grep -o 'Test unit written to .*' "$log" 2>/dev/null | tail -1 | sed 's/^Test unit written to //')
    result="FOUND, input ${input:-not kept}, log $log"
  fi
  printf '%-28s %10s %8s %8s %s\n' "$name" "$runs" "$cov" "$ft" "$result"
done
exit "$found"
