#!/usr/bin/env bash
# The CMake files' layout: two-space indents, no tabs, no trailing blanks,
# lines of at most 100 characters (continuations aligned under the first
# argument, as clang-format lays out the C++). Lists the offending lines.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=$(git ls-files '*CMakeLists.txt' 'cmake/*.cmake' |
  xargs awk 'length($0) > 100 || /\t/ || /[ ]+$/ { print FILENAME ":" FNR ": " $0 }')
if [ -n "$bad" ]; then
  echo "CMake files out of layout (over 100 characters, a tab or trailing blanks):"
  echo "$bad"
  exit 1
fi
