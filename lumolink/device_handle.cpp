#include "lumolink/device_handle.h"

#include <condition_variable>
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

LUMO_HANDLE RegisterDevice(std::unique_ptr<Device> device) {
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
