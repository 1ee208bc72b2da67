// The link library on lumodrv's user-mode interface: the board is the
// device "\\.\KORVEL"; writes are writes, and the receive queue is read
// through the driver's device-control requests.
#include "lumolink/lumolink.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "driver/korvel_interface.h"
#include "lumolink/simulated_bench.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/user_face.h"
#include "platform/kernel/verifier.h"

namespace {

struct LumoDevice {
    kernel::user::File* file;
};

std::mutex handles_lock;
std::set<LumoDevice*> handles; // open handles; anything else is refused

std::atomic<uint32_t> read_timeout_ms{1000};
std::atomic<uint32_t> write_timeout_ms{1000};

LumoDevice* device_of(LUMO_HANDLE handle) {
    std::lock_guard guard(handles_lock);
    auto* device = static_cast<LumoDevice*>(handle);
    return handles.count(device) ? device : nullptr;
}

int32_t lumo_status(NTSTATUS status) {
    if (NT_SUCCESS(status)) {
        return LUMO_OK;
    }
    switch (status) {
    case STATUS_OBJECT_NAME_NOT_FOUND:
    case STATUS_NO_SUCH_DEVICE:
        return LUMO_DEVICE_NOT_FOUND;
    case STATUS_ACCESS_DENIED:
        return LUMO_DEVICE_NOT_OPENED;
    case STATUS_INVALID_BUFFER_SIZE:
    case STATUS_BUFFER_TOO_SMALL:
        return LUMO_INVALID_PARAMETER;
    default:
        return LUMO_IO_ERROR;
    }
}

// The driver's status reply: bytes waiting and the status bits.
int32_t query(LumoDevice* device, uint32_t* queued, uint32_t* bits) {
    uint8_t reply[4] = {};
    ULONG n = 0;
    const NTSTATUS status = kernel::user::DeviceIoControl(device->file, IOCTL_KORVEL_GET_STATUS,
                                                          nullptr, 0, reply, sizeof reply, &n);
    if (!NT_SUCCESS(status)) {
        return lumo_status(status);
    }
    *queued = static_cast<uint32_t>(reply[0]) << 8 | reply[1];
    *bits = reply[3];
    return LUMO_OK;
}

} // namespace

int32_t Lumo_GetNumDevices(uint32_t* count) {
    if (count == nullptr) {
        return LUMO_INVALID_PARAMETER;
    }
    lumo::Bench(); // brings up the simulated bench on the "sim" bus
    *count = static_cast<uint32_t>(kernel::CountEnabledInterfaces(GUID_KORVEL_INTERFACE));
    return *count > 0 ? LUMO_OK : LUMO_DEVICE_NOT_FOUND;
}

int32_t Lumo_GetProductString(int32_t index, char* buffer, int32_t) {
    uint32_t count = 0;
    if (buffer == nullptr) {
        return LUMO_INVALID_PARAMETER;
    }
    if (Lumo_GetNumDevices(&count) != LUMO_OK || index < 0 ||
        static_cast<uint32_t>(index) >= count) {
        return LUMO_DEVICE_NOT_FOUND;
    }
    const std::string product = kernel::Pnp().device_description();
    std::strncpy(buffer, product.c_str(), 63);
    buffer[63] = '\0';
    return LUMO_OK;
}

int32_t Lumo_Open(int32_t index, LUMO_HANDLE* handle) {
    uint32_t count = 0;
    if (handle == nullptr) {
        return LUMO_INVALID_PARAMETER;
    }
    if (Lumo_GetNumDevices(&count) != LUMO_OK || index < 0 ||
        static_cast<uint32_t>(index) >= count) {
        return LUMO_DEVICE_NOT_FOUND;
    }
    NTSTATUS status = STATUS_SUCCESS;
    kernel::user::File* file = kernel::user::CreateFile(KORVEL_USER_PATH, &status);
    if (file == nullptr) {
        return lumo_status(status);
    }
    auto* device = new LumoDevice{file};
    {
        std::lock_guard guard(handles_lock);
        handles.insert(device);
    }
    *handle = device;
    return LUMO_OK;
}

int32_t Lumo_SetTimeouts(uint32_t read_ms, uint32_t write_ms) {
    read_timeout_ms = read_ms;
    write_timeout_ms = write_ms;
    return LUMO_OK;
}

int32_t Lumo_Write(LUMO_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) {
    LumoDevice* device = device_of(handle);
    if (device == nullptr) {
        return LUMO_INVALID_HANDLE;
    }
    ULONG n = 0;
    const NTSTATUS status = kernel::user::WriteFile(device->file, buffer, count, &n);
    if (written != nullptr) {
        *written = n;
    }
    return lumo_status(status);
}

int32_t Lumo_Read(LUMO_HANDLE handle, void* buffer, uint32_t count, uint32_t* read) {
    LumoDevice* device = device_of(handle);
    if (device == nullptr) {
        return LUMO_INVALID_HANDLE;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(read_timeout_ms.load());
    const auto spin_until = start + std::chrono::milliseconds(5);
    int32_t result = LUMO_OK;
    while (got < count) {
        uint32_t queued = 0, bits = 0;
        result = query(device, &queued, &bits);
        if (result != LUMO_OK) {
            break;
        }
        if (bits & KORVEL_STATUS_DATA_READY) {
            ULONG n = 0;
            const NTSTATUS status = kernel::user::DeviceIoControl(
                device->file, IOCTL_KORVEL_READ, nullptr, 0, out + got, count - got, &n);
            if (!NT_SUCCESS(status)) {
                result = lumo_status(status);
                break;
            }
            got += n;
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            result = LUMO_TIMEOUT;
            break;
        }
        // Data usually follows within microseconds: poll before sleeping.
        if (now < spin_until) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    if (read != nullptr) {
        *read = got;
    }
    return result;
}

int32_t Lumo_CheckRXQueue(LUMO_HANDLE handle, uint32_t* queued, uint32_t* status) {
    LumoDevice* device = device_of(handle);
    if (device == nullptr) {
        return LUMO_INVALID_HANDLE;
    }
    uint32_t q = 0, bits = 0;
    const int32_t result = query(device, &q, &bits);
    if (result == LUMO_OK) {
        if (queued != nullptr) {
            *queued = q;
        }
        if (status != nullptr) {
            *status = bits;
        }
    }
    return result;
}

int32_t Lumo_FlushBuffers(LUMO_HANDLE handle) {
    LumoDevice* device = device_of(handle);
    if (device == nullptr) {
        return LUMO_INVALID_HANDLE;
    }
    ULONG n = 0;
    return lumo_status(kernel::user::DeviceIoControl(device->file, IOCTL_KORVEL_FLUSH, nullptr, 0,
                                                     nullptr, 0, &n));
}

int32_t Lumo_Close(LUMO_HANDLE handle) {
    if (handle == nullptr) {
        return LUMO_OK; // nothing was opened
    }
    LumoDevice* device = device_of(handle);
    if (device == nullptr) {
        return LUMO_INVALID_HANDLE;
    }
    {
        std::lock_guard guard(handles_lock);
        handles.erase(device);
    }
    const NTSTATUS status = kernel::user::CloseHandle(device->file);
    delete device;
    return lumo_status(status);
}

const char* Lumo_GetBusName() {
    return lumo::CurrentBus() == lumo::Bus::Simulated ? "simulated" : "none";
}

const char* Lumo_StatusText(int32_t status) {
    switch (status) {
    case LUMO_OK:
        return "ok";
    case LUMO_INVALID_HANDLE:
        return "invalid handle";
    case LUMO_DEVICE_NOT_FOUND:
        return "device not found";
    case LUMO_DEVICE_NOT_OPENED:
        return "device not opened";
    case LUMO_IO_ERROR:
        return "I/O error";
    case LUMO_TIMEOUT:
        return "time-out";
    case LUMO_INVALID_PARAMETER:
        return "invalid parameter";
    default:
        return "unknown status";
    }
}
