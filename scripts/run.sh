#!/usr/bin/env bash
# Installs what is missing, builds, and starts evalgui on the simulated bench.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build"
cd "$here/build/bin"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display found; starting under Xvfb" >&2
  exec xvfb-run -a -s "-screen 0 1600x1000x24" ./evalgui "$@"
fi
exec ./evalgui "$@"
