#!/usr/bin/env bash
# The routine cast check: the driver as it is passes; each way of casting a
# routine to a routine type is refused with its file and line; casts of
# data (requests, buffers, devices) and routines passed uncast are not.
set -uo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check_routine_casts.sh
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$check" "$here/driver" || fail "the driver's own sources were refused"

refused=(
  'IoSetCompletionRoutine(irp, reinterpret_cast<PIO_COMPLETION_ROUTINE>(OnPollComplete), pdx, TRUE, TRUE, TRUE);'
  'IoSetCompletionRoutine(irp, (PIO_COMPLETION_ROUTINE)OnPollComplete, pdx, TRUE, TRUE, TRUE);'
  'IoSetCompletionRoutine(irp, PIO_COMPLETION_ROUTINE(OnPollComplete), pdx, TRUE, TRUE, TRUE);'
  'driver->MajorFunction[IRP_MJ_CLEANUP] = (PDRIVER_DISPATCH)&DispatchCleanup;'
  'driver->DriverUnload = reinterpret_cast<PDRIVER_UNLOAD>(DriverUnload);'
  'IoSetCancelRoutine(irp, static_cast<DRIVER_CANCEL *>(OnCancel));'
  'record.StartDevice = reinterpret_cast<PSTART_DEVICE>(&StopDevice);'
  'record.OnPowerDown = (PPOWER_CALLBACK) OnPowerDown;'
)
for line in "${refused[@]}"; do
  printf 'void f() {\n    %s\n}\n' "$line" > "$work/planted.cpp"
  out=$("$check" "$work" 2>&1) && fail "not refused: $line"
  grep -q "planted.cpp:2:" <<< "$out" || fail "no file and line for: $line ($out)"
done
rm -f "$work/planted.cpp"

allowed=(
  'auto* urb = static_cast<PURB>(context);'
  'UCHAR* data = (PUCHAR)irp->AssociatedIrp.SystemBuffer;'
  'PDEVICE_OBJECT fdo = reinterpret_cast<PDEVICE_OBJECT>(context);'
  'IoSetCompletionRoutine(irp, OnPollComplete, pdx, TRUE, TRUE, TRUE);'
  'record.StartDevice = StartDevice;'
)
for line in "${allowed[@]}"; do
  printf 'void f() {\n    %s\n}\n' "$line" > "$work/harmless.cpp"
  "$check" "$work" > /dev/null 2>&1 || fail "refused: $line"
done
echo "check_routine_casts_test: passed"
