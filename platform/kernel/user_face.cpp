#include "platform/kernel/user_face.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/kernel/pnp.h"
#include "platform/kernel/verifier.h"

namespace kernel::user {

// device is the top of the stack when the file was opened; every request for this file points at
// file_object, so the driver sees one FILE_OBJECT from create to close.
struct File {
    PDEVICE_OBJECT device;
    FILE_OBJECT file_object;
};

namespace {

constexpr ULONG kIoManagerTag = PoolTag("IoMg");

// Shared by PauseDeviceControls and DeviceIoControl; controls_paused is read and written only
// under pause_lock.
std::mutex pause_lock;
std::condition_variable pause_ended;
bool controls_paused = false;

// A request that never completes is a driver bug the test should see,
// not a hang.
constexpr int64_t kRequestTimeout = -30LL * 1000 * 1000 * 10;

// Completion sets the event and fills iosb; the result is iosb->Status, and the request is freed
// only after the driver has completed it.
NTSTATUS call_and_wait(PDEVICE_OBJECT device, PIRP irp, IO_STATUS_BLOCK* iosb,
                       uint32_t cancel_after_ms = 0) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    irp->UserEvent = &done;
    irp->UserIosb = iosb;
    IoCallDriver(device, irp);
    if (cancel_after_ms > 0) {
        // A negative wait is relative, in 100-nanosecond units: 250 ms becomes -2,500,000.
        LARGE_INTEGER wait{-static_cast<int64_t>(cancel_after_ms) * 10000};
        if (KeWaitForSingleObject(&done, Executive, UserMode, FALSE, &wait) != STATUS_SUCCESS) {
            // The caller gives up: the request is cancelled and, once the
            // driver has completed it, reported as timed out.
            IoCancelIrp(irp);
            LARGE_INTEGER timeout{kRequestTimeout};
            if (KeWaitForSingleObject(&done, Executive, UserMode, FALSE, &timeout) !=
                STATUS_SUCCESS) {
                VerifierFailure("a cancelled request from user mode was never completed");
                return STATUS_IO_TIMEOUT;
            }
            IoFreeIrp(irp);
            // A request completed as cancelled counts as timed out; any other status the driver
            // completed it with is passed through.
            return iosb->Status == STATUS_CANCELLED ? STATUS_IO_TIMEOUT : iosb->Status;
        }
    }
    LARGE_INTEGER timeout{kRequestTimeout};
    if (KeWaitForSingleObject(&done, Executive, UserMode, FALSE, &timeout) != STATUS_SUCCESS) {
        VerifierFailure("a request from user mode was never completed");
        return STATUS_IO_TIMEOUT;
    }
    IoFreeIrp(irp);
    return iosb->Status;
}

// The next stack location is the one the top driver reads, so the major function and file object
// are set there.
PIRP new_request(File* file, UCHAR major) {
    PIRP irp = IoAllocateIrp(file->device->StackSize, FALSE);
    if (irp == nullptr) {
        return nullptr;
    }
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->FileObject = &file->file_object;
    return irp;
}

// The literal is the four characters \\.\, so "\\.\SLOW" becomes "\DosDevices\SLOW"; widening
// copies each char unchanged, so only ASCII names map correctly.
std::u16string dos_name(const std::string& path) {
    std::string name = path;
    if (name.rfind("\\\\.\\", 0) == 0) {
        name = "\\DosDevices\\" + name.substr(4);
    }
    return std::u16string(name.begin(), name.end());
}

} // namespace

File* CreateFile(const std::string& path, NTSTATUS* status) {
    *status = Pnp().BeginOpen();
    if (!NT_SUCCESS(*status)) {
        return nullptr;
    }
    // Each failure after a successful BeginOpen calls EndOpen(false) before returning, and only a
    // completed create calls EndOpen(true).
    PDEVICE_OBJECT named = FindNamedDevice(dos_name(path));
    if (named == nullptr) {
        Pnp().EndOpen(false);
        *status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    // Requests go to the top of the stack so that every driver attached above the named device
    // sees them.
    auto* file = new File{IoGetAttachedDevice(named), FILE_OBJECT{}};
    PIRP irp = new_request(file, IRP_MJ_CREATE);
    IO_STATUS_BLOCK iosb{};
    *status = irp ? call_and_wait(file->device, irp, &iosb) : STATUS_INSUFFICIENT_RESOURCES;
    if (!NT_SUCCESS(*status)) {
        delete file;
        Pnp().EndOpen(false);
        return nullptr;
    }
    Pnp().EndOpen(true);
    return file;
}

NTSTATUS WriteFile(File* file, const void* data, ULONG length, ULONG* written,
                   uint32_t timeout_ms) {
    *written = 0;
    PIRP irp = new_request(file, IRP_MJ_WRITE);
    if (irp == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    void* system_buffer = nullptr;
    if (length > 0) {
        // The driver gets a pool copy, never the caller's memory; a zero length leaves
        // SystemBuffer null.
        system_buffer = ExAllocatePoolWithTag(NonPagedPool, length, kIoManagerTag);
        if (system_buffer == nullptr) {
            IoFreeIrp(irp);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        std::memcpy(system_buffer, data, length);
    }
    irp->AssociatedIrp.SystemBuffer = system_buffer;
    IoGetNextIrpStackLocation(irp)->Parameters.Write.Length = length;
    IO_STATUS_BLOCK iosb{};
    const NTSTATUS status = call_and_wait(file->device, irp, &iosb, timeout_ms);
    if (system_buffer != nullptr) {
        ExFreePool(system_buffer);
    }
    *written = static_cast<ULONG>(iosb.Information);
    return status;
}

void PauseDeviceControls(bool paused) {
    {
        std::lock_guard guard(pause_lock);
        controls_paused = paused;
    }
    pause_ended.notify_all();
}

NTSTATUS DeviceIoControl(File* file, ULONG code, const void* input, ULONG input_length,
                         void* output, ULONG output_length, ULONG* returned) {
    {
        std::unique_lock lock(pause_lock);
        // The pause is checked only before the request is built, so a pause that starts later does
        // not hold back a request already sent.
        pause_ended.wait(lock, [] { return !controls_paused; });
    }
    *returned = 0;
    PIRP irp = new_request(file, IRP_MJ_DEVICE_CONTROL);
    if (irp == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.InputBufferLength = input_length;
    next->Parameters.DeviceIoControl.OutputBufferLength = output_length;
    // The low two bits of the code give the transfer method.
    const bool buffered = (code & 3) == METHOD_BUFFERED;
    void* system_buffer = nullptr;
    // One buffer serves both directions: with 8 bytes in and 64 out it is 64 bytes, with the input
    // in the first 8 and zeros after.
    const ULONG size = std::max(input_length, output_length);
    if (buffered && size > 0) {
        system_buffer = ExAllocatePoolWithTag(NonPagedPool, size, kIoManagerTag);
        if (system_buffer == nullptr) {
            IoFreeIrp(irp);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        std::memset(system_buffer, 0, size);
        if (input_length > 0) {
            std::memcpy(system_buffer, input, input_length);
        }
        irp->AssociatedIrp.SystemBuffer = system_buffer;
    } else if (!buffered) {
        next->Parameters.DeviceIoControl.Type3InputBuffer = const_cast<void*>(input);
        irp->UserBuffer = output;
    }
    IO_STATUS_BLOCK iosb{};
    const NTSTATUS status = call_and_wait(file->device, irp, &iosb);
    if (buffered && NT_SUCCESS(status)) {
        // The count is cut to the output length before copying, so the caller's buffer is never
        // overrun.
        if (iosb.Information > output_length) {
            VerifierFailure("a device-control request returned more than its output buffer");
            iosb.Information = output_length;
        }
        if (iosb.Information > 0) {
            std::memcpy(output, system_buffer, iosb.Information);
        }
    }
    if (system_buffer != nullptr) {
        ExFreePool(system_buffer);
    }
    *returned = static_cast<ULONG>(iosb.Information);
    return status;
}

NTSTATUS CloseHandle(File* file) {
    IO_STATUS_BLOCK iosb{};
    NTSTATUS status = STATUS_SUCCESS;
    // Cleanup is sent before close; a failed allocation records the status and moves on, so close
    // is still attempted.
    for (UCHAR major : {static_cast<UCHAR>(IRP_MJ_CLEANUP), static_cast<UCHAR>(IRP_MJ_CLOSE)}) {
        PIRP irp = new_request(file, major);
        if (irp == nullptr) {
            status = STATUS_INSUFFICIENT_RESOURCES;
            continue;
        }
        const NTSTATUS s = call_and_wait(file->device, irp, &iosb);
        if (!NT_SUCCESS(s)) {
            status = s;
        }
    }
    delete file;
    // Called after the file is deleted, on every path, whatever the two requests returned.
    Pnp().HandleClosed();
    return status;
}

} // namespace kernel::user
