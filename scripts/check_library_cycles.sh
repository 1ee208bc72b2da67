#!/usr/bin/env bash
# Checks that no two of the project's libraries depend on each other,
# directly or round about: the dependency graph of a configured build tree
# (cmake --graphviz) must sort topologically.
#   usage: scripts/check_library_cycles.sh <build-dir>
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake --graphviz=deps.dot "$build" >/dev/null)
# Node ids to names, then each edge as "from to" for tsort.
awk '
  /^ *"node[0-9]+" \[ label = / { id = $1; gsub(/"/, "", id); name = $0;
                                  sub(/.*label = "/, "", name); sub(/".*/, "", name); names[id] = name }
  /^ *"node[0-9]+" -> "node[0-9]+"/ { from = $1; to = $3; gsub(/"/, "", from); gsub(/"/, "", to);
                                       edges[++n] = from " " to }
  END { for (i = 1; i <= n; ++i) { split(edges[i], e, " "); print names[e[1]], names[e[2]] } }
' "$work/deps.dot" >"$work/edges"
if ! tsort "$work/edges" >/dev/null 2>"$work/loop"; then
  echo "check_library_cycles: libraries that depend on each other:" >&2
  grep -v "input contains a loop" "$work/loop" | sed 's/^tsort: /  /' >&2
  exit 1
fi
echo "check_library_cycles: $(wc -l <"$work/edges") dependencies, no cycle"
