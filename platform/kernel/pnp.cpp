#include "platform/kernel/pnp.h"

#include "platform/kernel/bus.h"
#include "platform/kernel/verifier.h"

namespace kernel {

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

NTSTATUS PnpManager::Plug(sim::UsbDevice* device) {
    {
        std::lock_guard guard(lock_);
        if (!loaded_ || pdo_ != nullptr) {
            return STATUS_UNSUCCESSFUL;
        }
        pdo_ = CreateUsbPdo(device);
        surprise_removed_ = false;
        if (pdo_ == nullptr) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    const NTSTATUS added = extension_.AddDevice(&driver_, pdo_);
    if (!NT_SUCCESS(added)) {
        if (pdo_->AttachedDevice != nullptr) {
            VerifierFailure("a failed AddDevice left a device attached");
        }
        DeleteUsbPdo(pdo_);
        pdo_ = nullptr;
        return added;
    }
    const NTSTATUS started = send(IRP_MJ_PNP, IRP_MN_START_DEVICE);
    if (!NT_SUCCESS(started)) {
        // A device that cannot start is removed again.
        send(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
        DeleteUsbPdo(pdo_);
        pdo_ = nullptr;
    }
    return started;
}

NTSTATUS PnpManager::SetDevicePower(DEVICE_POWER_STATE state) {
    return send(IRP_MJ_POWER, IRP_MN_SET_POWER, state);
}

NTSTATUS PnpManager::Remove() {
    if (pdo_ == nullptr) {
        return STATUS_NO_SUCH_DEVICE;
    }
    send(IRP_MJ_PNP, IRP_MN_QUERY_REMOVE_DEVICE);
    finish_removal();
    return STATUS_SUCCESS;
}

void PnpManager::SurpriseRemove() {
    if (pdo_ == nullptr) {
        return;
    }
    send(IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL);
    bool now = false;
    {
        std::lock_guard guard(lock_);
        surprise_removed_ = true;
        now = handles_ == 0;
    }
    if (now) {
        finish_removal();
    }
}

void PnpManager::finish_removal() {
    send(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
    FlushDpcs();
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
}

void PnpManager::UnloadDriver() {
    std::lock_guard guard(lock_);
    if (!loaded_) {
        return;
    }
    if (driver_.DeviceObject != nullptr) {
        VerifierFailure("driver unloaded with a device object left");
    }
    if (driver_.DriverUnload != nullptr) {
        driver_.DriverUnload(&driver_);
    }
    loaded_ = false;
}

bool PnpManager::device_present() const {
    std::lock_guard guard(lock_);
    return pdo_ != nullptr && pdo_->AttachedDevice != nullptr;
}

PDEVICE_OBJECT PnpManager::function_device() const {
    std::lock_guard guard(lock_);
    return pdo_ != nullptr ? pdo_->AttachedDevice : nullptr;
}

void PnpManager::HandleOpened() {
    std::lock_guard guard(lock_);
    ++handles_;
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

NTSTATUS PnpManager::send(UCHAR major, UCHAR minor, DEVICE_POWER_STATE power) {
    PDEVICE_OBJECT top = IoGetAttachedDevice(pdo_);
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
