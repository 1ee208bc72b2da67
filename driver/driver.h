// lumodrv: the function driver of the EVK4417 board's USB controller. It
// gives user mode one exclusive channel: bulk writes to the board and a
// double-buffered stream of bulk reads from it.
#pragma once

#include "driver/korvel_interface.h"
#include "platform/kernel/kernel_api.h"
#include "platform/lumolib/lumolib.h"

// Every allocation carries the tag "Wdm ".
constexpr ULONG LUMODRV_POOL_TAG = 'W' | ('d' << 8) | ('m' << 16) | (' ' << 24);

// Vendor request 2 values.
constexpr USHORT VENDOR_FLUSH = 1;
constexpr USHORT VENDOR_START = 2;
constexpr USHORT VENDOR_STOP = 4;
constexpr UCHAR VENDOR_REQUEST = 2;

// Who has PollIrp; guarded by PollLock.
enum POLL_STATE : UCHAR {
    PollIdle,       // the driver's, free to be submitted
    PollSubmitting, // StartPolling is filling it in
    PollPending,    // with the bus driver
    PollDraining,   // completed, but a canceller is still inside IoCancelIrp with it
};

struct DEVICE_EXTENSION {
    PDEVICE_OBJECT DeviceObject;
    PDEVICE_OBJECT LowerDeviceObject;
    PDEVICE_OBJECT Pdo;
    GENERIC_REMOVE_LOCK RemoveLock;
    UNICODE_STRING DeviceName;
    PVOID GenericArea;
    volatile LONG OpenCount;
    USB_DEVICE_DESCRIPTOR DeviceDescriptor;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USB_CONFIGURATION_DESCRIPTOR* ConfigurationDescriptor;
    USHORT LanguageId;
    USBD_PIPE_HANDLE OutPipe;
    USBD_PIPE_HANDLE InPipe;
    PIRP PollIrp;
    PURB PollUrb;
    UCHAR* RxBuffer;
    ULONG RxCount;
    UCHAR* ReadBuffer;
    ULONG ReadCount;
    BOOLEAN ReadBufferFree;
    BOOLEAN RxHandedOver;
    BOOLEAN Overrun;
    KSPIN_LOCK PollLock;
    KSPIN_LOCK BufferLock;
    PVOID PendingPowerContext;
    // The polling state (in place of a busy flag): a cancel requested while
    // StartPolling fills the request in must not be wiped by the refill,
    // and the request must not be refilled while a canceller still holds it.
    UCHAR PollState;
    BOOLEAN PollCancelRequested; // cancel the transfer in flight; do not restart
    BOOLEAN PollRestartWanted;   // started while draining: the last canceller restarts
    LONG PollCancellers;         // threads inside IoCancelIrp with PollIrp
    volatile LONG WriteErrors;
    // Set under PollLock when a failed or cancelled IN transfer was not
    // restarted; the status reply tells user mode, which reopens the
    // device to start receiving again. Cleared when polling starts.
    BOOLEAN ReceiveStopped;
    // Where the IN transfer lands; the completion moves the block into
    // RxBuffer under BufferLock, so no transfer writes a buffer a reader
    // may be copying.
    UCHAR* LandingBuffer;
    // The per-device area of the support library follows.
};

inline DEVICE_EXTENSION* Extension(PDEVICE_OBJECT device) {
    return static_cast<DEVICE_EXTENSION*>(device->DeviceExtension);
}

// Entry points, dispatch and completion routines use the kernel's calling
// convention (NTAPI); the support library's callbacks use the default one.
extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
void NTAPI DriverUnload(PDRIVER_OBJECT driver);
NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);

// Lifecycle callbacks of the support library.
NTSTATUS StartDevice(PDEVICE_OBJECT fdo, PVOID raw, PVOID translated);
void StopDevice(PDEVICE_OBJECT fdo, BOOLEAN turn_off);
void RemoveDevice(PDEVICE_OBJECT fdo);
void OnPowerDown(PDEVICE_OBJECT fdo, PIRP irp, DEVICE_POWER_STATE state, PVOID context);
void OnPowerUp(PDEVICE_OBJECT fdo, PIRP irp, DEVICE_POWER_STATE state, PVOID context);

// Dispatch routines.
NTSTATUS NTAPI DispatchCreate(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS NTAPI DispatchClose(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS NTAPI DispatchCleanup(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS NTAPI DispatchWrite(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS NTAPI DispatchDeviceControl(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS NTAPI DispatchInternalControl(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS NTAPI DispatchSystemControl(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT fdo, PIRP irp);

// Synchronous requests to the bus (passive level only).
NTSTATUS SendAwaitUrb(PDEVICE_OBJECT fdo, PURB urb);
NTSTATUS CycleUsbPort(PDEVICE_OBJECT fdo);
NTSTATUS SendVendorRequest(PDEVICE_OBJECT fdo, USHORT value);
NTSTATUS ResetPipe(PDEVICE_OBJECT fdo, USBD_PIPE_HANDLE pipe);

// Checks of the lengths a device reports (descriptor bytes as read, and
// how many were transferred); TRUE when every one is consistent.
BOOLEAN DeviceDescriptorIsWellFormed(const UCHAR* data, ULONG transferred);
// The 9-byte head of a configuration descriptor.
BOOLEAN ConfigurationHeaderIsWellFormed(const UCHAR* data, ULONG transferred);
// The whole configuration descriptor, which its head said is `total` bytes.
BOOLEAN ConfigurationIsWellFormed(const UCHAR* data, ULONG transferred, ULONG total);
// A string descriptor of at least least_length bytes (4 for the language list).
BOOLEAN StringDescriptorIsWellFormed(const UCHAR* data, ULONG transferred, ULONG least_length);

// The receive path.
NTSTATUS StartPolling(DEVICE_EXTENSION* pdx);
// Stops the IN transfer (passive level, no lock held). A power context is
// handed to whoever ends the transfer; returns FALSE when there was none,
// and the caller ends the power step itself.
BOOLEAN CancelPolling(DEVICE_EXTENSION* pdx, PVOID power_context);
// Moves the waiting block from RxBuffer to ReadBuffer; BufferLock held.
void HandOver(DEVICE_EXTENSION* pdx);

// Completes a request with a status and byte count; returns the status.
NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information);
