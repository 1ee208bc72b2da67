#!/usr/bin/env bash
# Runs one fuzz target over its seeds and what earlier runs found.
# usage: run_fuzzer.sh <target> <work-corpus> <seed-dir> [libFuzzer options...]
# A crash, a sanitizer report, an input that takes over 10 s or an
# allocation over 1 GiB fails the run; the input is kept in the work
# corpus' parent as crash-*, timeout-*, leak-* or oom-*.
set -euo pipefail
target=$1 work=$2 seeds=$3
shift 3
mkdir -p "$work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
# Font and GL libraries keep allocations for the life of the process.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")/.." && pwd)/cmake/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# The simulated bench's threads as ordinary ones: a campaign runs flat out
# and must not hold the machine at real-time priority.
export EVK_REALTIME=${EVK_REALTIME:-0}
exec "$target" "$work" "$seeds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -artifact_prefix="$(dirname "$work")/$(basename "$work")-" -print_final_stats=1 "$@"
