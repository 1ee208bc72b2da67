#!/usr/bin/env bash
# Configures (once) and builds the fuzz targets: clang with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, no tests or benchmarks.
# usage: scripts/build_fuzzers.sh <build-dir>
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
export CCACHE_DIR=${CCACHE_DIR:-$here/.ccache}
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DEVK_FUZZ=ON -DEVK_BENCHMARKS=OFF -DEVK_WERROR=ON
fi
cmake --build "$dir" -j "$(nproc)" --target fuzzers
