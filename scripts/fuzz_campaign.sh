#!/usr/bin/env bash
# The long fuzzing campaign, on demand: builds the fuzz targets and runs
# each for RUNS inputs (1,000,000 unless told), then prints one line per
# target with its runs, coverage and findings.
# usage: scripts/fuzz_campaign.sh [target...]      (all targets if none)
#   RUNS=n       inputs per target
#   JOBS=n       targets run side by side (default: the number of cores)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$here/build-fuzz}
runs=${RUNS:-1000000}
"$here/scripts/setup.sh"
export CCACHE_DIR=${CCACHE_DIR:-$here/.ccache}
"$here/scripts/build_fuzzers.sh" "$build"

mapfile -t listed < "$build/fuzzers.txt"
selected=()
for line in "${listed[@]}"; do
  [ -n "$line" ] || continue
  name=${line%%|*}
  if (($# == 0)) || printf '%s\n' "$@" | grep -qx "$name"; then selected+=("$line"); fi
done

if ((${#selected[@]} == 0)); then
  echo "fuzz_campaign: no such target: $*" >&2
  exit 2
fi

logs=$build/fuzz-campaign
mkdir -p "$logs"
run_one() {
  local name seeds max_len
  IFS='|' read -r name seeds max_len <<< "$1"
  "$here/scripts/run_fuzzer.sh" "$build/bin/$name" "$build/fuzz-work/$name" "$seeds" \
    -max_len="$max_len" -runs="$runs" > "$logs/$name.log" 2>&1
  echo "$name: exit $?" >> "$logs/$name.log"
}
export -f run_one
export here build runs logs
printf '%s\n' "${selected[@]}" | xargs -d '\n' -P "${JOBS:-$(nproc)}" -I{} bash -c 'run_one "$@" || true' _ {}

found=0
printf '%-28s %10s %8s %8s %s\n' target runs cov ft result
for line in "${selected[@]}"; do
  name=${line%%|*}
  log=$logs/$name.log
  done_runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}' | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  if grep -qx "$name: exit 0" "$log"; then result=clean; else result="FOUND (see $log)"; found=1; fi
  printf '%-28s %10s %8s %8s %s\n' "$name" "${done_runs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit "$found"
