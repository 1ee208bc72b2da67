// A user-mode stand-in for the parts of the Windows kernel that a WDM
// driver uses, written from the interfaces' public documentation. Names
// and meanings follow the documented ones; layouts are our own (pointers
// are 64 bits here, so no structure has its 32-bit size).
//
// What a kernel enforces, and what a driver verifier would catch, is
// checked: see verifier.h.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

// Calling convention of kernel routines: none on this platform.
#define NTAPI

// ---- basic types ------------------------------------------------------------

using NTSTATUS = int32_t;
using UCHAR = uint8_t;
using USHORT = uint16_t;
using ULONG = uint32_t;
using LONG = int32_t;
using BOOLEAN = uint8_t;
using CCHAR = int8_t;
using KIRQL = uint8_t;
using ULONG_PTR = uintptr_t;
using WCHAR = char16_t;
using PWSTR = WCHAR*;
using PVOID = void*;
using HANDLE = void*;

// BOOLEAN is a one-byte integer, so TRUE and FALSE are the values 1 and 0, not C++ bool.
constexpr BOOLEAN TRUE = 1;
constexpr BOOLEAN FALSE = 0;

// Success means the sign bit is clear. STATUS_PENDING (0x103) and STATUS_TIMEOUT (0x102) count as
// success, while 0x80000011, cast to a negative int32_t, counts as failure.
constexpr bool NT_SUCCESS(NTSTATUS status) {
    return status >= 0;
}

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_PENDING = 0x00000103;
// The cast turns the unsigned literal into the negative NTSTATUS that NT_SUCCESS reports as
// failure.
constexpr NTSTATUS STATUS_DEVICE_BUSY = static_cast<NTSTATUS>(0x80000011);
constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001);
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = static_cast<NTSTATUS>(0xC0000010);
// A completion routine returns this to keep the request. The generic library's signal_event does
// so, so that the waiting code completes the request itself.
constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = static_cast<NTSTATUS>(0xC0000016);
constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023);
constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009A);
// The user face's WriteFile returns this for a write cancelled after its timeout.
constexpr NTSTATUS STATUS_IO_TIMEOUT = static_cast<NTSTATUS>(0xC00000B5);
constexpr NTSTATUS STATUS_CANCELLED = static_cast<NTSTATUS>(0xC0000120);
// GenericAcquireRemoveLock returns this once removal has begun.
constexpr NTSTATUS STATUS_DELETE_PENDING = static_cast<NTSTATUS>(0xC0000056);
constexpr NTSTATUS STATUS_DEVICE_CONFIGURATION_ERROR = static_cast<NTSTATUS>(0xC0000182);
constexpr NTSTATUS STATUS_INVALID_BUFFER_SIZE = static_cast<NTSTATUS>(0xC0000206);
constexpr NTSTATUS STATUS_DEVICE_REMOVED = static_cast<NTSTATUS>(0xC00002B6);
constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = static_cast<NTSTATUS>(0xC000000E);
constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = static_cast<NTSTATUS>(0xC000009D);
constexpr NTSTATUS STATUS_DEVICE_DATA_ERROR = static_cast<NTSTATUS>(0xC000009C);

// ---- IRQL ---------------------------------------------------------------------

constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;
// The level the calling thread stands for. The thread that runs DPCs queued through QueueDpc
// stands for DISPATCH_LEVEL.
KIRQL KeGetCurrentIrql();

// ---- strings --------------------------------------------------------------------

struct UNICODE_STRING {
    // "KORVEL" is six WCHARs, so its Length is 12.
    USHORT Length;        // bytes, without a terminating NUL
    USHORT MaximumLength; // bytes
    // Length, not a terminating NUL, marks where the text ends.
    PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
void RtlInitUnicodeString(UNICODE_STRING* destination, const WCHAR* source);

// Identifies a device interface class. IoRegisterDeviceInterface and the verifier's interface
// counts key on it.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// ---- memory -------------------------------------------------------------------

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };
// Each allocation counts under its tag until ExFreePool, so one left over at unload is reported as
// a leak. Callers must handle null, which tests force with FailPoolAllocationsAfter.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, size_t bytes, ULONG tag);
void ExFreePool(PVOID p);
void RtlZeroMemory(PVOID destination, size_t length);
void RtlCopyMemory(PVOID destination, const void* source, size_t length);

// ---- synchronisation ------------------------------------------------------------

struct KSPIN_LOCK {
    // Atomics, so threads standing for different processors can test the lock without a second
    // lock.
    std::atomic<bool> held{false};
    std::atomic<ULONG_PTR> owner{0};
};
void KeInitializeSpinLock(KSPIN_LOCK* lock);
// The previous IRQL comes back through old_irql and must be handed to the matching
// KeReleaseSpinLock.
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* old_irql);
void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL new_irql);

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
// The mutex and condition variable carry the wait, and `state` is the signalled flag. A
// notification event stays set for every waiter until KeClearEvent; a synchronization event
// releases one waiter and clears itself.
struct KEVENT {
    std::mutex lock;
    std::condition_variable signalled;
    bool state = false;
    EVENT_TYPE type = NotificationEvent;
};
void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state);
LONG KeSetEvent(KEVENT* event, LONG increment, BOOLEAN wait);
void KeClearEvent(KEVENT* event);
enum KWAIT_REASON { Executive = 0 };
enum KPROCESSOR_MODE { KernelMode = 0, UserMode = 1 };
struct LARGE_INTEGER {
    int64_t QuadPart;
};
// timeout null: wait for ever. Returns STATUS_SUCCESS or STATUS_TIMEOUT.
constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
// STATUS_TIMEOUT is positive, so NT_SUCCESS cannot tell a timed-out wait from a satisfied one.
// Compare with STATUS_SUCCESS.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                               BOOLEAN alertable, LARGE_INTEGER* timeout);

LONG InterlockedIncrement(volatile LONG* value);
LONG InterlockedDecrement(volatile LONG* value);
LONG InterlockedExchange(volatile LONG* target, LONG value);

// ---- objects --------------------------------------------------------------------

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct IRP;
struct IO_STACK_LOCATION;
// One per open. FsContext is left to the driver for per-open state.
struct FILE_OBJECT {
    PVOID FsContext;
};

using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PIRP = IRP*;
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

using DRIVER_DISPATCH = NTSTATUS(PDEVICE_OBJECT device, PIRP irp);
using PDRIVER_DISPATCH = DRIVER_DISPATCH*;
using DRIVER_ADD_DEVICE = NTSTATUS(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);
using DRIVER_UNLOAD = void(PDRIVER_OBJECT driver);
using IO_COMPLETION_ROUTINE = NTSTATUS(PDEVICE_OBJECT device, PIRP irp, PVOID context);
using PIO_COMPLETION_ROUTINE = IO_COMPLETION_ROUTINE*;

constexpr int IRP_MJ_CREATE = 0x00;
constexpr int IRP_MJ_CLOSE = 0x02;
constexpr int IRP_MJ_READ = 0x03;
constexpr int IRP_MJ_WRITE = 0x04;
constexpr int IRP_MJ_DEVICE_CONTROL = 0x0e;
constexpr int IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0f;
constexpr int IRP_MJ_CLEANUP = 0x12;
constexpr int IRP_MJ_POWER = 0x16;
constexpr int IRP_MJ_SYSTEM_CONTROL = 0x17;
constexpr int IRP_MJ_PNP = 0x1b;
// Equal to IRP_MJ_PNP, the highest code, so MajorFunction has 0x1c = 28 slots, indexed by the
// codes above.
constexpr int IRP_MJ_MAXIMUM_FUNCTION = 0x1b;

// A minor code means something only under its major code: IRP_MN_REMOVE_DEVICE (PnP) and
// IRP_MN_SET_POWER (power) are both 0x02, which is why the generic library has separate PnP and
// power dispatchers.
constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;
constexpr UCHAR IRP_MN_SET_POWER = 0x02;

struct DRIVER_EXTENSION {
    DRIVER_ADD_DEVICE* AddDevice;
};

// DeviceObject heads the driver's devices, chained through NextDevice. Each dispatch slot is
// indexed by an IRP_MJ_ code.
struct DRIVER_OBJECT {
    PDEVICE_OBJECT DeviceObject;
    DRIVER_EXTENSION* DriverExtension;
    DRIVER_UNLOAD* DriverUnload;
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
};

constexpr ULONG DO_BUFFERED_IO = 0x00000004;
constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
constexpr ULONG DO_POWER_PAGABLE = 0x00002000;
constexpr ULONG FILE_DEVICE_UNKNOWN = 0x00000022;
constexpr ULONG FILE_AUTOGENERATED_DEVICE_NAME = 0x00000080;

// AttachedDevice is the device above in the stack, null at the top; IoGetAttachedDevice follows it
// up. DeviceExtension holds the extension_size bytes asked of IoCreateDevice. StackSize, a CCHAR,
// counts the stack locations a request sent here needs, at most 127.
struct DEVICE_OBJECT {
    PDRIVER_OBJECT DriverObject;
    PDEVICE_OBJECT NextDevice;
    PDEVICE_OBJECT AttachedDevice;
    PVOID DeviceExtension;
    ULONG DeviceType;
    ULONG Characteristics;
    ULONG Flags;
    CCHAR StackSize;
};

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extension_size, PUNICODE_STRING name,
                        ULONG type, ULONG characteristics, BOOLEAN exclusive,
                        PDEVICE_OBJECT* device);
void IoDeleteDevice(PDEVICE_OBJECT device);
// Returns the device that was on top before source was attached: the one source sends requests
// down to.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target);
void IoDetachDevice(PDEVICE_OBJECT target);
BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor);
NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT pdo, const GUID* guid, PUNICODE_STRING reference,
                                   PUNICODE_STRING link);
// Takes the link that IoRegisterDeviceInterface filled in. The generic library enables it on start
// and disables it on stop and removal.
NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING link, BOOLEAN enable);

// ---- IRPs -----------------------------------------------------------------------

struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    // Bytes transferred. The user face's *written and *returned come from it.
    ULONG_PTR Information;
};

// The generic library treats only PowerDeviceD0 as powering up, and any other state as powering
// down.
enum DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0,
    PowerDeviceD1,
    PowerDeviceD2,
    PowerDeviceD3
};
enum POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState = 1 };

// One per device in the stack. Only the Parameters member matching MajorFunction is meaningful:
// Write for writes, DeviceIoControl for both device-control majors, Power for power requests.
struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            ULONG Length;
            ULONG Key;
            int64_t ByteOffset;
        } Write;
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            // For METHOD_NEITHER, the caller's input pointer as given.
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            ULONG SystemContext;
            POWER_STATE_TYPE Type;
            DEVICE_POWER_STATE State;
        } Power;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
    FILE_OBJECT* FileObject;
    // Set on the next location by IoSetCompletionRoutine, and run as the request completes back up
    // through it.
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
};

constexpr UCHAR SL_PENDING_RETURNED = 0x01;
// These choose the outcomes for which the completion routine runs, from IoSetCompletionRoutine's
// three booleans.
constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;
constexpr CCHAR IO_NO_INCREMENT = 0;

using DRIVER_CANCEL = void(PDEVICE_OBJECT device, PIRP irp);

// A header followed by StackCount stack locations. CurrentStackLocation moves down one for each
// IoCallDriver and back up during completion.
struct IRP {
    IO_STATUS_BLOCK IoStatus;
    union {
        PVOID SystemBuffer;
    } AssociatedIrp;
    PVOID UserBuffer;
    PVOID MdlAddress;
    BOOLEAN PendingReturned;
    // Set by IoCancelIrp. CancelRoutine, if one is set, then runs holding the cancel spin lock.
    BOOLEAN Cancel;
    DRIVER_CANCEL* CancelRoutine;
    KIRQL CancelIrql; // the IRQL to return to when a cancel routine releases the cancel lock
    CCHAR StackCount;
    CCHAR CurrentLocation; // StackCount + 1 before the first IoCallDriver
    IO_STACK_LOCATION* CurrentStackLocation;
    KEVENT* UserEvent;         // set on final completion, if given
    IO_STATUS_BLOCK* UserIosb; // copied on final completion, if given
    void* kernel;              // the stand-in's own bookkeeping
};

PIRP IoAllocateIrp(CCHAR stack_size, BOOLEAN charge_quota);
void IoFreeIrp(PIRP irp);
// Reinitialises a request for another send, with its status set to `status`. IrpCancelRequested is
// false again afterwards.
void IoReuseIrp(PIRP irp, NTSTATUS status);
BOOLEAN IoCancelIrp(PIRP irp);
// The cancel spin lock: IoCancelIrp holds it (at DISPATCH_LEVEL) when it
// calls a cancel routine, which must release it with irp->CancelIrql.
void IoAcquireCancelSpinLock(KIRQL* old_irql);
void IoReleaseCancelSpinLock(KIRQL irql);
// Passes the request to the device's dispatch routine and returns its status. STATUS_PENDING means
// completion comes later, which forward_and_wait waits for on an event.
NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp);
void IoCompleteRequest(PIRP irp, CCHAR priority_boost);
PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp);
PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp);
// The device below reuses the current location, so no completion routine can be added. Copying it
// instead leaves a location free for one.
void IoSkipCurrentIrpStackLocation(PIRP irp);
void IoCopyCurrentIrpStackLocationToNext(PIRP irp);
// Must come before a dispatch routine returns STATUS_PENDING, as GenericDispatchPower does.
void IoMarkIrpPending(PIRP irp);
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                            BOOLEAN on_success, BOOLEAN on_error, BOOLEAN on_cancel);
PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input,
                                   ULONG input_length, PVOID output, ULONG output_length,
                                   BOOLEAN internal, KEVENT* event, IO_STATUS_BLOCK* iosb);

// Device-control codes.
constexpr ULONG METHOD_BUFFERED = 0;
// Method is the low two bits of a code. With METHOD_NEITHER, the buffers arrive as the caller gave
// them, in Type3InputBuffer and UserBuffer.
constexpr ULONG METHOD_NEITHER = 3;
constexpr ULONG FILE_ANY_ACCESS = 0;
constexpr ULONG CTL_CODE(ULONG type, ULONG function, ULONG method, ULONG access) {
    // Example: CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS) = 0x220000 |
    // 0x2000 = 0x222000. Nothing is masked, so a function above 0xFFF spills into the access bits.
    return (type << 16) | (access << 14) | (function << 2) | method;
}

// ---- diagnostics ----------------------------------------------------------------

// printf-style; %ws prints a NUL-terminated WCHAR string.
ULONG DbgPrint(const char* format, ...);
