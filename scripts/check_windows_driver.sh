#!/usr/bin/env bash
# Builds lumodrv as a real Windows kernel-mode driver, for x64 and for
# 32-bit x86, with the mingw-w64 cross compilers and their DDK headers:
# every driver source is compiled against the kernel's own headers
# (warnings as errors), and the objects are linked into lumodrv.sys against
# the kernel (ntoskrnl), the HAL, the USB bus interface library (usbd) and
# the support library, which is imported from its export driver lumolib.sys
# through an import library made from platform/lumolib/lumolib.def.
# The 32-bit build is the one that checks calling conventions: there a
# routine declared without NTAPI links under another name, or not at all,
# or is refused where it is passed; routines passed through a cast, which
# would compile, are refused first (scripts/check_routine_casts.sh).
# usage: scripts/check_windows_driver.sh [output-dir]   (default build-windows)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/build-windows}

targets=(x86_64-w64-mingw32 i686-w64-mingw32)

# Every tool of both targets is looked for before anything is built, so a
# missing one is named at once, with the packages that bring it.
missing=()
for target in "${targets[@]}"; do
  for tool in g++ dlltool objdump; do
    command -v "$target-$tool" >/dev/null || missing+=("$target-$tool")
  done
  [ -f "/usr/$target/include/ddk/ntddk.h" ] || missing+=("/usr/$target/include/ddk/ntddk.h")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "check_windows_driver: missing: ${missing[*]}" >&2
  echo "(scripts/setup.sh installs g++-mingw-w64-x86-64, g++-mingw-w64-i686 and their -dev headers)" >&2
  exit 1
fi

# target, output folder, entry symbol (stdcall names carry their argument
# bytes on x86)
build_for() {
  local target=$1 dir=$out/$2 entry=$3
  local ddk=/usr/$target/include/ddk
  mkdir -p "$dir"

  # The DDK headers are system headers: their own pedantic warnings are not ours.
  local cxxflags=(-std=c++20 -O2 -DLUMODRV_WINDOWS_KERNEL -I"$here" -isystem "$ddk"
    -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-threadsafe-statics
    -Wall -Wextra -Wpedantic -Wshadow -Wno-unused-parameter -Werror)
  local objects=() source object
  for source in "$here"/driver/*.cpp; do
    object="$dir/$(basename "$source" .cpp).o"
    "$target-g++" "${cxxflags[@]}" -c "$source" -o "$object"
    objects+=("$object")
  done

  "$target-dlltool" -d "$here/platform/lumolib/lumolib.def" -l "$dir/liblumolib.a"
  # --fatal-warnings: a missing entry point is only a warning to the linker.
  "$target-g++" -o "$dir/lumodrv.sys" "${objects[@]}" \
    -nostdlib -shared -Wl,--fatal-warnings -Wl,--subsystem,native -Wl,--entry,"$entry" \
    -Wl,--image-base,0x10000 -Wl,--dynamicbase -Wl,--nxcompat \
    -L"$dir" -llumolib -lntoskrnl -lhal -lusbd

  # The image must take everything from the kernel, the USB library and the
  # support library, and nothing from a user-mode run-time.
  local imports dll
  imports=$("$target-objdump" -p "$dir/lumodrv.sys" | sed -n 's/^\s*DLL Name: //p' | sort -u)
  for dll in $imports; do
    case "$dll" in
      ntoskrnl.exe | HAL.dll | hal.dll | USBD.SYS | usbd.sys | lumolib.sys) ;;
      *) echo "check_windows_driver: $2 lumodrv.sys imports $dll" >&2; exit 1 ;;
    esac
  done
  echo "check_windows_driver: $dir/lumodrv.sys built; imports:" $imports
}

# A cast would hide a routine's wrong convention from the x86 build too.
"$here/scripts/check_routine_casts.sh" "$here/driver"
build_for x86_64-w64-mingw32 x64 DriverEntry
build_for i686-w64-mingw32 x86 _DriverEntry@8
