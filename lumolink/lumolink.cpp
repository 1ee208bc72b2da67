// The link library on lumodrv's user-mode interface: the board is the
// device "\\.\KORVEL"; writes are writes, and the receive queue is read
// through the driver's device-control requests.
#include "lumolink/lumolink.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "driver/korvel_interface.h"
#include "lumolink/device_handle.h"
#include "lumolink/real_bus.h"
#include "lumolink/simulated_bench.h"
#include "lumolink/wait_hook.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/verifier.h"
#include "platform/usbhost/usb_host.h"

using lumo::Device;
using lumo::DeviceUse;

namespace {

std::atomic<uint32_t> read_timeout_ms{1000};
std::atomic<uint32_t> write_timeout_ms{1000};

int32_t lumo_status(NTSTATUS status) {
    if (NT_SUCCESS(status)) {
        return LUMO_OK;
    }
    switch (status) {
    case STATUS_OBJECT_NAME_NOT_FOUND:
    case STATUS_NO_SUCH_DEVICE:
    case STATUS_DELETE_PENDING:
        return LUMO_DEVICE_NOT_FOUND;
    case STATUS_ACCESS_DENIED:
        return LUMO_DEVICE_NOT_OPENED;
    case STATUS_INVALID_BUFFER_SIZE:
    case STATUS_BUFFER_TOO_SMALL:
        return LUMO_INVALID_PARAMETER;
    case STATUS_IO_TIMEOUT:
        return LUMO_TIMEOUT;
    default:
        return LUMO_IO_ERROR;
    }
}

// A board pulled out leaves the driver's device waiting for its last
// handle before it goes: the driver file under the program's handle is
// closed at once, so that the removal finishes and a board plugged in
// again can be opened under the same handle.
void let_go_if_removed(Device& device, kernel::user::File* used, NTSTATUS status) {
    if (status != STATUS_DELETE_PENDING && status != STATUS_NO_SUCH_DEVICE) {
        return;
    }
    std::unique_lock guard(device.file_lock);
    if (device.file == used && used != nullptr) {
        kernel::user::CloseHandle(used);
        device.file = nullptr;
    }
}

// Opens the driver again under a handle whose board went away; nothing
// when the handle still has its driver file.
int32_t reopen_if_gone(Device& device) {
    std::unique_lock guard(device.file_lock);
    if (device.file != nullptr) {
        return LUMO_OK;
    }
    NTSTATUS status = STATUS_SUCCESS;
    device.file = kernel::user::CreateFile(KORVEL_USER_PATH, &status);
    return device.file != nullptr ? LUMO_OK : LUMO_DEVICE_NOT_FOUND;
}

int32_t control(Device& device, ULONG code, void* output, ULONG output_length, ULONG* returned) {
    kernel::user::File* used = nullptr;
    NTSTATUS status = STATUS_SUCCESS;
    {
        std::shared_lock guard(device.file_lock);
        used = device.file;
        if (used == nullptr) {
            return LUMO_DEVICE_NOT_FOUND; // the board is gone and not back yet
        }
        status =
            kernel::user::DeviceIoControl(used, code, nullptr, 0, output, output_length, returned);
    }
    let_go_if_removed(device, used, status);
    return lumo_status(status);
}

// The driver stops receiving after a failed IN transfer, and after a Plug
// and Play stop, and starts again when its device is opened. The handle
// stays the program's: only the driver file under it is opened afresh.
// Data the driver holds survives the reopen.
int32_t restart_receiver(Device& device) {
    std::unique_lock guard(device.file_lock);
    if (device.file != nullptr) {
        kernel::user::CloseHandle(device.file);
        device.file = nullptr;
    }
    NTSTATUS status = STATUS_SUCCESS;
    device.file = kernel::user::CreateFile(KORVEL_USER_PATH, &status);
    return lumo_status(status);
}

// The driver's status reply: bytes waiting and the status bits. A stopped
// receive side is restarted here, so that every call that looks at the
// queue also mends it.
int32_t query(Device& device, uint32_t* queued, uint32_t* bits) {
    uint8_t reply[4] = {};
    ULONG n = 0;
    int32_t result = LUMO_DEVICE_NOT_FOUND;
    // A board pulled out and put back since the last call: the first try
    // lets go of the old device, the second opens the new one.
    for (int attempt = 0; attempt < 2 && result == LUMO_DEVICE_NOT_FOUND; ++attempt) {
        result = reopen_if_gone(device);
        if (result == LUMO_OK) {
            result = control(device, IOCTL_KORVEL_GET_STATUS, reply, sizeof reply, &n);
        }
    }
    if (result == LUMO_OK && (reply[3] & KORVEL_STATUS_RECEIVE_STOPPED)) {
        result = restart_receiver(device);
        if (result == LUMO_OK) {
            result = control(device, IOCTL_KORVEL_GET_STATUS, reply, sizeof reply, &n);
        }
    }
    if (result != LUMO_OK) {
        return result;
    }
    *queued = static_cast<uint32_t>(reply[0]) << 8 | reply[1];
    *bits = reply[3] & (KORVEL_STATUS_OVERRUN | KORVEL_STATUS_DATA_READY);
    return LUMO_OK;
}

bool board_index_valid(int32_t index) {
    uint32_t count = 0;
    return Lumo_GetNumDevices(&count) == LUMO_OK && index >= 0 &&
           static_cast<uint32_t>(index) < count;
}

} // namespace

int32_t Lumo_GetNumDevices(uint32_t* count) {
    if (count == nullptr) {
        return LUMO_INVALID_PARAMETER;
    }
    lumo::Bench(); // brings up the simulated bench on the "sim" bus
    *count = static_cast<uint32_t>(kernel::CountEnabledInterfaces(GUID_KORVEL_INTERFACE));
    if (*count == 0) {
        // On the real bus a board that could not be taken before (in use,
        // no permission) is tried again now.
        if (usbhost::UsbHost* host = lumo::RealBus()) {
            host->look_again();
            *count = static_cast<uint32_t>(kernel::CountEnabledInterfaces(GUID_KORVEL_INTERFACE));
        }
    }
    return *count > 0 ? LUMO_OK : LUMO_DEVICE_NOT_FOUND;
}

int32_t Lumo_GetProductString(int32_t index, char* buffer, int32_t) {
    if (buffer == nullptr) {
        return LUMO_INVALID_PARAMETER;
    }
    if (!board_index_valid(index)) {
        return LUMO_DEVICE_NOT_FOUND;
    }
    const std::string product = kernel::Pnp().device_description();
    std::strncpy(buffer, product.c_str(), 63);
    buffer[63] = '\0';
    return LUMO_OK;
}

int32_t Lumo_Open(int32_t index, LUMO_HANDLE* handle) {
    if (handle == nullptr) {
        return LUMO_INVALID_PARAMETER;
    }
    if (!board_index_valid(index)) {
        return LUMO_DEVICE_NOT_FOUND;
    }
    NTSTATUS status = STATUS_SUCCESS;
    kernel::user::File* file = kernel::user::CreateFile(KORVEL_USER_PATH, &status);
    if (file == nullptr) {
        return lumo_status(status);
    }
    auto device = std::make_unique<Device>();
    device->file = file;
    *handle = lumo::RegisterDevice(std::move(device));
    return LUMO_OK;
}

int32_t Lumo_SetTimeouts(uint32_t read_ms, uint32_t write_ms) {
    read_timeout_ms = read_ms;
    write_timeout_ms = write_ms;
    return LUMO_OK;
}

int32_t Lumo_Write(LUMO_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) {
    DeviceUse device(handle);
    if (!device) {
        return LUMO_INVALID_HANDLE;
    }
    if (written != nullptr) {
        *written = 0;
    }
    if (buffer == nullptr && count > 0) {
        return LUMO_INVALID_PARAMETER;
    }
    // A reply to this packet needs a receive side.
    uint32_t queued = 0, bits = 0;
    int32_t result = query(*device.get(), &queued, &bits);
    if (result != LUMO_OK) {
        return result;
    }
    kernel::user::File* used = nullptr;
    NTSTATUS status = STATUS_SUCCESS;
    ULONG n = 0;
    {
        std::shared_lock guard(device->file_lock);
        used = device->file;
        if (used == nullptr) {
            return LUMO_DEVICE_NOT_FOUND; // another thread found the board gone
        }
        // 0 gives up at once: the kernel's 0 would wait for ever.
        const uint32_t timeout = std::max<uint32_t>(write_timeout_ms.load(), 1);
        status = kernel::user::WriteFile(used, buffer, count, &n, timeout);
    }
    let_go_if_removed(*device.get(), used, status);
    if (written != nullptr) {
        *written = n;
    }
    return lumo_status(status);
}

int32_t Lumo_Read(LUMO_HANDLE handle, void* buffer, uint32_t count, uint32_t* read) {
    DeviceUse device(handle);
    if (!device) {
        return LUMO_INVALID_HANDLE;
    }
    if (buffer == nullptr && count > 0) {
        if (read != nullptr) {
            *read = 0;
        }
        return LUMO_INVALID_PARAMETER;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(read_timeout_ms.load());
    const auto spin_until = start + std::chrono::microseconds(200);
    int32_t result = LUMO_OK;
    while (got < count) {
        if (device->closing) {
            result = LUMO_INVALID_HANDLE; // closed by another thread meanwhile
            break;
        }
        uint32_t queued = 0, bits = 0;
        result = query(*device.get(), &queued, &bits);
        if (result != LUMO_OK) {
            break;
        }
        if (bits & KORVEL_STATUS_DATA_READY) {
            ULONG n = 0;
            result = control(*device.get(), IOCTL_KORVEL_READ, out + got, count - got, &n);
            if (result != LUMO_OK) {
                break;
            }
            got += n;
            continue;
        }
        if (lumo::WaitHookSet()) {
            if (!lumo::MoreMayCome()) {
                result = LUMO_TIMEOUT; // nothing more can come: the time-out, now
                break;
            }
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            result = LUMO_TIMEOUT;
            break;
        }
        // Data usually follows within a USB frame: poll before sleeping.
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
    DeviceUse device(handle);
    if (!device) {
        return LUMO_INVALID_HANDLE;
    }
    uint32_t q = 0, bits = 0;
    const int32_t result = query(*device.get(), &q, &bits);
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
    DeviceUse device(handle);
    if (!device) {
        return LUMO_INVALID_HANDLE;
    }
    uint32_t queued = 0, bits = 0;
    int32_t result = query(*device.get(), &queued, &bits);
    if (result != LUMO_OK) {
        return result;
    }
    ULONG n = 0;
    return control(*device.get(), IOCTL_KORVEL_FLUSH, nullptr, 0, &n);
}

int32_t Lumo_Close(LUMO_HANDLE handle) {
    if (handle == nullptr) {
        return LUMO_OK; // nothing was opened
    }
    std::unique_ptr<Device> device = lumo::UnregisterDevice(handle);
    if (device == nullptr) {
        return LUMO_INVALID_HANDLE;
    }
    if (device->file == nullptr) {
        return LUMO_OK; // the board went away and a reopen found nothing
    }
    return lumo_status(kernel::user::CloseHandle(device->file));
}

const char* Lumo_GetBusName() {
    return lumo::BusName(lumo::CurrentBus());
}

int32_t Lumo_GetBusProblem(char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) {
        return LUMO_INVALID_PARAMETER;
    }
    const std::string problem = lumo::RealBusProblem();
    std::strncpy(buffer, problem.c_str(), static_cast<std::size_t>(size) - 1);
    buffer[size - 1] = '\0';
    return LUMO_OK;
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
