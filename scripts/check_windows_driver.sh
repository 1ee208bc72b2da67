#!/usr/bin/env bash
# Builds lumodrv as a real Windows kernel-mode driver (x64) with the
# mingw-w64 cross compiler and its DDK headers: every driver source is
# compiled against the kernel's own headers (warnings as errors), and the
# objects are linked into lumodrv.sys against the kernel (ntoskrnl), the
# HAL, the USB bus interface library (usbd) and the support library, which
# is imported from its export driver lumolib.sys through an import library
# made from platform/lumolib/lumolib.def.
# usage: scripts/check_windows_driver.sh [output-dir]   (default build-windows)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/build-windows}
target=x86_64-w64-mingw32
ddk=/usr/$target/include/ddk
if ! command -v $target-g++ >/dev/null || [ ! -f "$ddk/ntddk.h" ]; then
  echo "check_windows_driver: the mingw-w64 cross compiler or its DDK headers are missing" >&2
  echo "(scripts/setup.sh installs g++-mingw-w64-x86-64 and mingw-w64-x86-64-dev)" >&2
  exit 1
fi
mkdir -p "$out"

cxxflags=(-std=c++20 -O2 -DLUMODRV_WINDOWS_KERNEL -I"$here" -I"$ddk"
  -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-threadsafe-statics
  -Wall -Wextra -Wpedantic -Wshadow -Wno-unused-parameter -Werror)
objects=()
for source in "$here"/driver/*.cpp; do
  object="$out/$(basename "$source" .cpp).o"
  $target-g++ "${cxxflags[@]}" -c "$source" -o "$object"
  objects+=("$object")
done

$target-dlltool -d "$here/platform/lumolib/lumolib.def" -l "$out/liblumolib.a"
$target-g++ -o "$out/lumodrv.sys" "${objects[@]}" \
  -nostdlib -shared -Wl,--subsystem,native -Wl,--entry,DriverEntry \
  -Wl,--image-base,0x10000 -Wl,--dynamicbase -Wl,--nxcompat \
  -L"$out" -llumolib -lntoskrnl -lhal -lusbd

# The image must take everything from the kernel, the USB library and the
# support library, and nothing from a user-mode run-time.
imports=$($target-objdump -p "$out/lumodrv.sys" | sed -n 's/^\s*DLL Name: //p' | sort -u)
for dll in $imports; do
  case "$dll" in
    ntoskrnl.exe | HAL.dll | hal.dll | USBD.SYS | usbd.sys | lumolib.sys) ;;
    *) echo "check_windows_driver: lumodrv.sys imports $dll" >&2; exit 1 ;;
  esac
done
echo "check_windows_driver: $out/lumodrv.sys built; imports:" $imports
