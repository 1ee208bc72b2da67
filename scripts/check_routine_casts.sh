#!/usr/bin/env bash
# Refuses casts to the driver's routine pointer types (dispatch, completion,
# cancel, unload, AddDevice, DPC and work-item routines, and the support
# library's callbacks). On 32-bit x86 the kernel calls its routines with the
# stdcall convention (NTAPI) and the support library calls its callbacks
# with the default one: a routine declared with the wrong one is refused by
# the compiler where it is passed as it is, but a cast makes it compile and
# the routine then unbalances the stack at run time. Pass routines uncast.
# usage: scripts/check_routine_casts.sh <file or folder>...
set -euo pipefail
export LC_ALL=C # [A-Z] means the capitals only
here=$(cd "$(dirname "$0")/.." && pwd)

# The support library's callback types, read from its header.
library_types=$(sed -n 's/^using \(P[A-Z0-9_]*\) = .*(\*)(.*/\1/p' "$here/platform/lumolib/lumolib.h" |
  paste -sd'|' -)
types="P[A-Z0-9_]*_ROUTINE|PDRIVER_[A-Z_]+|[A-Z0-9_]*_ROUTINE[[:space:]]*\*|DRIVER_[A-Z_]+[[:space:]]*\*"
if [ -n "$library_types" ]; then
  types="$types|$library_types"
fi
# reinterpret_cast<T>(f), static_cast<T>(f), (T)f and T(f).
pattern="(_cast[[:space:]]*<[[:space:]]*($types)[[:space:]]*>)|(\([[:space:]]*($types)[[:space:]]*\)[[:space:]]*[&A-Za-z_(])|(\b($types)[[:space:]]*\([[:space:]]*&?[A-Za-z_][A-Za-z0-9_:]*[[:space:]]*\))"

found=$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "$@" || true)
if [ -n "$found" ]; then
  echo "check_routine_casts: a routine is cast to a routine type; pass it uncast, declared" >&2
  echo "with the convention its caller uses (NTAPI for the kernel's routines):" >&2
  echo "$found" >&2
  exit 1
fi
