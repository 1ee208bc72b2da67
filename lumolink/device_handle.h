// The library's open handles. A handle the program holds is a number, not
// a pointer: a stale or forged handle is refused, never dereferenced, and
// a handle closed while another thread uses it stays alive until that use
// ends (closing waits for it; the use sees the handle closing and ends
// early).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>

#include "lumolink/lumolink.h"
#include "platform/kernel/user_face.h"

namespace lumo {

// One open channel to the driver. The driver file can be replaced while
// the handle is open (the receive side is restarted by reopening it), so
// each driver call holds file_lock shared and a reopen holds it alone.
struct Device {
    std::shared_mutex file_lock;
    kernel::user::File* file = nullptr;
    std::atomic<bool> closing{false};
};

// Registers an open device; returns its handle.
LUMO_HANDLE RegisterDevice(std::unique_ptr<Device> device);

// Takes the device away from the table: later uses are refused. Waits
// until every use in progress has ended, then hands the device over.
// Null when the handle is not open.
std::unique_ptr<Device> UnregisterDevice(LUMO_HANDLE handle);

// A use of an open handle for the length of one library call.
class DeviceUse {
  public:
    explicit DeviceUse(LUMO_HANDLE handle);
    ~DeviceUse();
    DeviceUse(const DeviceUse&) = delete;
    DeviceUse& operator=(const DeviceUse&) = delete;

    // Null when the handle is not open.
    Device* get() const { return device_; }
    Device* operator->() const { return device_; }
    explicit operator bool() const { return device_ != nullptr; }

  private:
    uintptr_t key_ = 0;
    Device* device_ = nullptr;
};

} // namespace lumo
