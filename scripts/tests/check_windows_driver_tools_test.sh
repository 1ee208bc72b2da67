#!/usr/bin/env bash
# The Windows build check with one cross tool missing: it names that tool
# and the packages to install, and stops before building anything (not
# after the first target's build, with a bare "command not found").
set -uo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check_windows_driver.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for gone in i686-w64-mingw32-g++ i686-w64-mingw32-dlltool x86_64-w64-mingw32-objdump; do
  # A PATH holding every command of /usr/bin but the one gone.
  rm -rf "$work/bin" "$work/out"
  mkdir "$work/bin"
  ln -s /usr/bin/* "$work/bin/"
  rm -f "$work/bin/$gone"
  out=$(PATH="$work/bin" "$check" "$work/out" 2>&1) && fail "passed without $gone"
  grep -q "missing: .*$gone" <<< "$out" || fail "$gone not named: $out"
  grep -q "g++-mingw-w64-i686" <<< "$out" || fail "no package named: $out"
  [ ! -e "$work/out" ] || fail "built something without $gone"
done
echo "check_windows_driver_tools_test: passed"
