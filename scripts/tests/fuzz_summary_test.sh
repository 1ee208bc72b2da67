#!/usr/bin/env bash
# The campaign's summary over hand-made logs: a target that failed on a seed
# (no coverage line yet) is reported as FOUND with its kept input, not lost
# with the rest of the table; a clean target shows its runs and coverage.
set -uo pipefail
summary=$(cd "$(dirname "$0")/.." && pwd)/fuzz_summary.sh
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "$out" >&2
  exit 1
}

cat > "$logs/fuzz_seed_crash.log" <<'LOG'
INFO: Seed: 1
==1==ERROR: AddressSanitizer: stack-buffer-overflow
artifact_prefix='/b/fuzz-work/fuzz_seed_crash-'; Test unit written to /b/fuzz-work/fuzz_seed_crash-crash-0e8c
stat::number_of_executed_units: 73
fuzz_seed_crash: exit 1
LOG
cat > "$logs/fuzz_clean.log" <<'LOG'
#2	INITED cov: 80 ft: 200 corp: 5/1Kb exec/s: 0 rss: 40Mb
#20000	DONE   cov: 95 ft: 301 corp: 9/2Kb lim: 4096 exec/s: 900 rss: 60Mb
stat::number_of_executed_units: 20000
fuzz_clean: exit 0
LOG
cat > "$logs/fuzz_killed.log" <<'LOG'
#2	INITED cov: 80 ft: 200 corp: 5/1Kb exec/s: 0 rss: 40Mb
LOG

out=$("$summary" "$logs" fuzz_seed_crash fuzz_clean fuzz_killed fuzz_no_log 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "exit $status, not 1, with findings"
grep -q '^fuzz_seed_crash .*73 .*FOUND, input /b/fuzz-work/fuzz_seed_crash-crash-0e8c, log ' <<< "$out" ||
  fail "a crash on a seed is not reported with its input"
grep -Eq '^fuzz_clean +20000 +95 +301 clean$' <<< "$out" || fail "the clean target's line"
grep -q '^fuzz_killed .*FOUND, input not kept' <<< "$out" || fail "a run that never finished"
grep -q '^fuzz_no_log .*FOUND' <<< "$out" || fail "a target without a log"

out=$("$summary" "$logs" fuzz_clean 2>&1) || fail "exit $?, not 0, when all are clean"
echo "fuzz summary: ok"
