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
# Every name asked for must be a target: a mistyped one would otherwise
# leave a campaign that looks clean because it never ran.
for wanted in "$@"; do
  if ! printf '%s\n' "${listed[@]}" | cut -d'|' -f1 | grep -qxF -- "$wanted"; then
    echo "fuzz_campaign: no such target: $wanted (targets: $(printf '%s\n' "${listed[@]}" | cut -d'|' -f1 | xargs))" >&2
    exit 2
  fi
done
selected=()
for line in "${listed[@]}"; do
  [ -n "$line" ] || continue
  name=${line%%|*}
  if (($# == 0)) || printf '%s\n' "$@" | grep -qxF -- "$name"; then selected+=("$line"); fi
done
if ((${#selected[@]} == 0)); then
  echo "fuzz_campaign: no fuzz targets in $build/fuzzers.txt" >&2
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

names=()
for line in "${selected[@]}"; do names+=("${line%%|*}"); done
exec "$here/scripts/fuzz_summary.sh" "$logs" "${names[@]}"
