#!/usr/bin/env bash
# Configures (once) and builds one build tree.
# usage: scripts/build.sh <build-dir> [extra cmake -D options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
export CCACHE_DIR=${CCACHE_DIR:-$here/.ccache}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
fi
cmake --build "$dir" -j "$(nproc)"
