// The Plug and Play side of the stand-in: loads a driver, adds and starts a
// device when a board is plugged in, sends power transitions, stops and
// removes it on unplugging or surprise removal, and unloads the driver.
// Requests are sent from the calling thread, which stands for a system
// thread at passive level.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/kernel/usb_device_interface.h"
#include "platform/kernel/wdm.h"

namespace kernel {

using DriverEntryFunction = NTSTATUS (*)(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);

class PnpManager {
  public:
    NTSTATUS LoadDriver(DriverEntryFunction entry);
    // Adds and starts the device. The driver must be loaded. A board
    // plugged in again while its old device is being removed (inside the
    // removal, or waiting for its last handle) arrives once the old device
    // is gone (success is returned now).
    NTSTATUS Plug(UsbDeviceInterface* device);
    NTSTATUS SetDevicePower(DEVICE_POWER_STATE state);
    // Resource rebalancing: the device is stopped and started again while
    // its handles stay open.
    NTSTATUS StopAndRestart();
    // Orderly removal (the board is still there): remove now. A board
    // plugged in again that has not arrived yet is taken away. A removal
    // already under way is not begun again: Remove waits for it to end,
    // unless it waits for the device's last handle.
    NTSTATUS Remove();
    // The board was pulled: surprise removal now, removal once the last
    // handle is closed. Nothing more if its removal is under way already.
    void SurpriseRemove();
    void UnloadDriver();

    bool device_present() const;
    // Whether a removal has begun: from then until the device is gone,
    // new opens are refused.
    bool removal_begun() const;
    // The product string the device reported when it was plugged in.
    std::string device_description() const;
    PDEVICE_OBJECT function_device() const;

    // The user-mode face reports handles, so that removal waits for them.
    // An open counts as a handle from before its create request is sent:
    // removal must not delete the device under a create in progress.
    // BeginOpen refuses once a removal has begun, as the I/O manager
    // refuses to open a device that is going away (STATUS_DELETE_PENDING),
    // and while the device is still being added and started
    // (STATUS_NO_SUCH_DEVICE), and with no device at all
    // (STATUS_OBJECT_NAME_NOT_FOUND); otherwise STATUS_SUCCESS.
    NTSTATUS BeginOpen();
    void EndOpen(bool opened);
    void HandleClosed();

  private:
    NTSTATUS send(UCHAR major, UCHAR minor, DEVICE_POWER_STATE power = PowerDeviceUnspecified);
    void finish_removal();
    // A pulled device that stays until its last handle is closed.
    bool waits_for_handles() const;
    NTSTATUS add_and_start();
    void wait_for_start(std::unique_lock<std::mutex>& guard);

    mutable std::mutex lock_;
    DRIVER_OBJECT driver_{};
    DRIVER_EXTENSION extension_{};
    bool loaded_ = false;
    PDEVICE_OBJECT pdo_ = nullptr;
    bool surprise_removed_ = false;
    UsbDeviceInterface* arriving_ = nullptr; // plugged in before the old device went
    bool removing_ = false;                  // no new opens from now until the device is gone
    int handles_ = 0;                        // open handles and opens in progress
    int opening_ = 0;                        // opens in progress
    std::condition_variable opens_ended_;
    std::condition_variable removal_ended_; // or it waits for handles now
    bool starting_ = false;                 // Plug is adding and starting the device
    std::condition_variable started_;
    std::string description_;
};

// The one Plug and Play manager of the process.
PnpManager& Pnp();

} // namespace kernel
