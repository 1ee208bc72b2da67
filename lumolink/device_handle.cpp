#include "lumolink/device_handle.h"

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>

namespace lumo {

namespace {

struct Entry {
    std::unique_ptr<Device> device;
    int users = 0;
};

std::mutex table_lock;
std::condition_variable use_ended;
std::map<uintptr_t, Entry> table;
// Handles are never reused, so an old handle cannot reach a new device.
// They start well above the small numbers a careless caller might pass.
uintptr_t next_key = 0x4417000;

} // namespace

// When the process ends its open handles are closed, as the system closes
// a process's handles: a program that quits without closing the board
// leaves nothing open in the driver. Registered on the first open, after
// the bench the handles belong to, so it runs before the bench goes away.
void close_all_at_exit() {
    std::lock_guard guard(table_lock);
    for (auto& [key, entry] : table) {
        if (entry.users == 0 && entry.device && entry.device->file != nullptr) {
            kernel::user::CloseHandle(entry.device->file);
            entry.device->file = nullptr;
        }
    }
}

LUMO_HANDLE RegisterDevice(std::unique_ptr<Device> device) {
    static const bool registered = [] { return std::atexit(close_all_at_exit) == 0; }();
    (void)registered;
    std::lock_guard guard(table_lock);
    const uintptr_t key = next_key;
    next_key += 0x10;
    table[key] = Entry{std::move(device), 0};
    return reinterpret_cast<LUMO_HANDLE>(key);
}

std::unique_ptr<Device> UnregisterDevice(LUMO_HANDLE handle) {
    std::unique_lock lock(table_lock);
    auto it = table.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.end() || it->second.device->closing) {
        return nullptr;
    }
    it->second.device->closing = true;
    // Every use is bounded by the library's time-outs, and a use that
    // sees the handle closing ends at its next step.
    use_ended.wait(lock, [&] { return it->second.users == 0; });
    std::unique_ptr<Device> device = std::move(it->second.device);
    table.erase(it);
    return device;
}

DeviceUse::DeviceUse(LUMO_HANDLE handle) {
    std::lock_guard guard(table_lock);
    auto it = table.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.end() || it->second.device->closing) {
        return;
    }
    ++it->second.users;
    key_ = it->first;
    device_ = it->second.device.get();
}

DeviceUse::~DeviceUse() {
    if (device_ == nullptr) {
        return;
    }
    {
        std::lock_guard guard(table_lock);
        // The entry outlives its uses: unregistering waits for them.
        --table.find(key_)->second.users;
    }
    use_ended.notify_all();
}

} // namespace lumo
