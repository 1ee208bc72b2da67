#!/usr/bin/env bash
# Installs what is missing, builds, and starts evalgui on the simulated bench.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build"
cd "$here/build/bin"
# COM1 is the simulated Harvest+ board unless the caller names a device.
export EVK_COM1=${EVK_COM1:-sim}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display found; starting under Xvfb" >&2
  exec xvfb-run -a -s "-screen 0 1600x1000x24" ./evalgui "$@"
fi
exec ./evalgui "$@"
