#include "platform/kernel/pnp.h"

#include <utility>

#include "platform/kernel/bus.h"
#include "platform/kernel/verifier.h"

namespace kernel {

namespace {

// What the bus enumerator reads for the device's description.
std::string read_product_string(UsbDeviceInterface* device) {
    uint8_t d[255];
    std::size_t n = 0;
    if (device->control({0x80, 6, 0x0100, 0, 18}, d, &n) != UsbStatus::Ok || n < 18 || d[15] == 0) {
        return "USB device";
    }
    if (device->control({0x80, 6, static_cast<uint16_t>(0x0300 | d[15]), 0x0409, 255}, d, &n) !=
        UsbStatus::Ok) {
        return "USB device";
    }
    std::string text;
    for (std::size_t i = 2; i + 1 < n; i += 2) {
        text += static_cast<char>(d[i]);
    }
    return text;
}

} // namespace

PnpManager& Pnp() {
    static PnpManager manager;
    return manager;
}

NTSTATUS PnpManager::LoadDriver(DriverEntryFunction entry) {
    std::lock_guard guard(lock_);
    driver_ = DRIVER_OBJECT{};
    extension_ = DRIVER_EXTENSION{};
    driver_.DriverExtension = &extension_;
    static WCHAR path[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\lumodrv";
    UNICODE_STRING registry;
    RtlInitUnicodeString(&registry, path);
    const NTSTATUS status = entry(&driver_, &registry);
    loaded_ = NT_SUCCESS(status);
    return status;
}

NTSTATUS PnpManager::Plug(UsbDeviceInterface* device) {
    {
        std::lock_guard guard(lock_);
        // A removal already begun (its requests may still be on their way)
        // ends before the board plugged in again can arrive.
        if (loaded_ && pdo_ != nullptr && removing_ && arriving_ == nullptr) {
            arriving_ = device;
            return STATUS_SUCCESS;
        }
        if (!loaded_ || pdo_ != nullptr) {
            return STATUS_UNSUCCESSFUL;
        }
        pdo_ = CreateUsbPdo(device);
        description_ = read_product_string(device);
        surprise_removed_ = false;
        removing_ = false;
        if (pdo_ == nullptr) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        starting_ = true;
    }
    const NTSTATUS started = add_and_start();
    {
        std::lock_guard guard(lock_);
        starting_ = false;
    }
    started_.notify_all();
    return started;
}

NTSTATUS PnpManager::add_and_start() {
    const NTSTATUS added = extension_.AddDevice(&driver_, pdo_);
    if (!NT_SUCCESS(added)) {
        if (pdo_->AttachedDevice != nullptr) {
            VerifierFailure("a failed AddDevice left a device attached");
        }
        std::lock_guard guard(lock_);
        DeleteUsbPdo(pdo_);
        pdo_ = nullptr;
        return added;
    }
    const NTSTATUS started = send(IRP_MJ_PNP, IRP_MN_START_DEVICE);
    if (!NT_SUCCESS(started)) {
        // A device that cannot start is removed again.
        send(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
        std::lock_guard guard(lock_);
        DeleteUsbPdo(pdo_);
        pdo_ = nullptr;
    }
    return started;
}

NTSTATUS PnpManager::SetDevicePower(DEVICE_POWER_STATE state) {
    return send(IRP_MJ_POWER, IRP_MN_SET_POWER, state);
}

NTSTATUS PnpManager::StopAndRestart() {
    if (!device_present()) {
        return STATUS_NO_SUCH_DEVICE;
    }
    send(IRP_MJ_PNP, IRP_MN_STOP_DEVICE);
    return send(IRP_MJ_PNP, IRP_MN_START_DEVICE);
}

NTSTATUS PnpManager::Remove() {
    {
        std::unique_lock guard(lock_);
        arriving_ = nullptr;
        wait_for_start(guard);
        if (pdo_ == nullptr) {
            return STATUS_NO_SUCH_DEVICE;
        }
        if (removing_) {
            // The board was pulled, or is being removed on another thread:
            // that removal is not begun again, which would remove the
            // device twice (or under a handle still open). It is waited
            // for, unless it waits for handles, whose closing may be the
            // caller's own next step.
            removal_ended_.wait(guard, [this] { return !removing_ || waits_for_handles(); });
            return STATUS_SUCCESS;
        }
        removing_ = true;
        // An open under way ends (its create request is bounded) before
        // the device can go.
        opens_ended_.wait(guard, [this] { return opening_ == 0; });
    }
    send(IRP_MJ_PNP, IRP_MN_QUERY_REMOVE_DEVICE);
    finish_removal();
    return STATUS_SUCCESS;
}

void PnpManager::SurpriseRemove() {
    {
        std::lock_guard guard(lock_);
        if (arriving_ != nullptr) {
            arriving_ = nullptr; // pulled out again before it arrived
            return;
        }
    }
    {
        std::unique_lock guard(lock_);
        wait_for_start(guard);
        // A device whose removal is under way (pulled already, or being
        // removed) is going anyway.
        if (pdo_ == nullptr || removing_) {
            return;
        }
        removing_ = true;
    }
    send(IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL);
    bool now = false;
    {
        std::lock_guard guard(lock_);
        surprise_removed_ = true;
        now = handles_ == 0;
    }
    removal_ended_.notify_all(); // a waiting Remove need not wait for the handles
    if (now) {
        finish_removal();
    }
}

// A device being added and started on another thread (a board that
// arrived when the last handle of its old device closed) is not removed
// under its start: removal waits for the start, which is bounded, to end.
void PnpManager::wait_for_start(std::unique_lock<std::mutex>& guard) {
    started_.wait(guard, [this] { return !starting_; });
}

void PnpManager::finish_removal() {
    send(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
    FlushDpcs();
    UsbDeviceInterface* arriving = nullptr;
    {
        std::lock_guard guard(lock_);
        if (pdo_ != nullptr) {
            if (pdo_->AttachedDevice != nullptr) {
                VerifierFailure("the function driver did not detach on removal");
                pdo_->AttachedDevice = nullptr;
            }
            DeleteUsbPdo(pdo_);
            pdo_ = nullptr;
        }
        surprise_removed_ = false;
        removing_ = false;
        arriving = std::exchange(arriving_, nullptr);
    }
    removal_ended_.notify_all();
    // The board that was plugged in again meanwhile arrives now.
    if (arriving != nullptr) {
        Plug(arriving);
    }
}

void PnpManager::UnloadDriver() {
    std::lock_guard guard(lock_);
    if (!loaded_) {
        return;
    }
    const bool devices_left = driver_.DeviceObject != nullptr;
    if (devices_left) {
        VerifierFailure("driver unloaded with a device object left");
    }
    if (driver_.DriverUnload != nullptr) {
        driver_.DriverUnload(&driver_);
    }
    loaded_ = false;
    // With no device left, every allocation of the driver and of the
    // libraries it uses must have been returned, whatever its tag.
    if (!devices_left) {
        FlushDpcs();
        CheckNoPoolOutstanding("when the driver was unloaded");
    }
}

bool PnpManager::device_present() const {
    std::lock_guard guard(lock_);
    return pdo_ != nullptr && pdo_->AttachedDevice != nullptr;
}

bool PnpManager::removal_begun() const {
    std::lock_guard guard(lock_);
    return removing_;
}

std::string PnpManager::device_description() const {
    std::lock_guard guard(lock_);
    return description_;
}

PDEVICE_OBJECT PnpManager::function_device() const {
    std::lock_guard guard(lock_);
    return pdo_ != nullptr ? pdo_->AttachedDevice : nullptr;
}

NTSTATUS PnpManager::BeginOpen() {
    std::lock_guard guard(lock_);
    // With no board plugged in, no name is there to open. An open let in
    // now could find the device of a board plugged in meanwhile, named
    // inside its AddDevice but not yet attached or started.
    if (pdo_ == nullptr) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    if (removing_) {
        return STATUS_DELETE_PENDING;
    }
    // Named in AddDevice, the device is not ready for a create until its
    // start has ended: its driver has not yet attached to the bus.
    if (starting_) {
        return STATUS_NO_SUCH_DEVICE;
    }
    ++handles_;
    ++opening_;
    return STATUS_SUCCESS;
}

void PnpManager::EndOpen(bool opened) {
    {
        std::lock_guard guard(lock_);
        --opening_;
    }
    opens_ended_.notify_all();
    if (!opened) {
        HandleClosed();
    }
}

void PnpManager::HandleClosed() {
    bool remove = false;
    {
        std::lock_guard guard(lock_);
        --handles_;
        remove = handles_ == 0 && surprise_removed_;
    }
    if (remove) {
        finish_removal();
    }
}

bool PnpManager::waits_for_handles() const {
    return surprise_removed_ && handles_ > 0;
}

NTSTATUS PnpManager::send(UCHAR major, UCHAR minor, DEVICE_POWER_STATE power) {
    PDEVICE_OBJECT pdo = nullptr;
    {
        std::lock_guard guard(lock_);
        pdo = pdo_;
    }
    // A power request with no board plugged in has no device to go to.
    if (pdo == nullptr) {
        return STATUS_NO_SUCH_DEVICE;
    }
    PDEVICE_OBJECT top = IoGetAttachedDevice(pdo);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (irp == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    irp->UserEvent = &done;
    irp->UserIosb = &iosb;
    irp->IoStatus.Status = STATUS_NOT_IMPLEMENTED;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->MinorFunction = minor;
    if (major == IRP_MJ_POWER) {
        next->Parameters.Power.Type = DevicePowerState;
        next->Parameters.Power.State = power;
    }
    IoCallDriver(top, irp);
    LARGE_INTEGER timeout{-10LL * 1000 * 1000 * 10}; // 10 s
    if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) != STATUS_SUCCESS) {
        VerifierFailure("a Plug and Play or power request was never completed");
        return STATUS_IO_TIMEOUT;
    }
    IoFreeIrp(irp);
    return iosb.Status;
}

} // namespace kernel
