// Device objects, their names, stacks and interfaces.
#include <map>
#include <mutex>
#include <vector>

#include "platform/kernel/verifier.h"

namespace kernel {

namespace {

// One mutex guards both the name map and the interface list. Every function below holds it for its
// whole body, and none of them calls another while holding it.
std::mutex objects_lock;
// Built on first call, so the map exists whenever code in another file reaches it, whatever order
// statics are initialized in.
std::map<std::u16string, PDEVICE_OBJECT>& names() {
    static std::map<std::u16string, PDEVICE_OBJECT> all;
    return all;
}
std::vector<InterfaceEntry>& interfaces() {
    static std::vector<InterfaceEntry> all;
    return all;
}

// Length counts bytes, not characters: a Length of 12 gives 6 characters. Only Length is read, so
// the buffer need not end in a zero.
std::u16string to_string(const UNICODE_STRING* s) {
    return std::u16string(s->Buffer, s->Length / sizeof(WCHAR));
}

bool same_guid(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(a.Data4, a.Data4 + 8, b.Data4);
}

// Objects the stand-in allocates for a device beside its extension.
struct DeviceRecord {
    // object must stay the first member: IoDeleteDevice turns a DEVICE_OBJECT pointer back into
    // its DeviceRecord by a plain cast.
    DEVICE_OBJECT object;
    std::u16string name;
};

} // namespace

// Only devices created with a non-empty name are in the map; any other name gives null.
PDEVICE_OBJECT FindNamedDevice(const std::u16string& name) {
    std::lock_guard guard(objects_lock);
    auto it = names().find(name);
    return it == names().end() ? nullptr : it->second;
}

// Follows AttachedDevice links to the top of the stack; a null device gives null.
PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT device) {
    std::lock_guard guard(objects_lock);
    while (device != nullptr && device->AttachedDevice != nullptr) {
        device = device->AttachedDevice;
    }
    return device;
}

// Counts entries with this GUID whether enabled or not; CountEnabledInterfaces counts only those
// switched on.
int CountRegisteredInterfaces(const GUID& guid) {
    std::lock_guard guard(objects_lock);
    int count = 0;
    for (const auto& entry : interfaces()) {
        count += same_guid(entry.guid, guid) ? 1 : 0;
    }
    return count;
}

int CountEnabledInterfaces(const GUID& guid) {
    std::lock_guard guard(objects_lock);
    int count = 0;
    for (const auto& entry : interfaces()) {
        count += entry.enabled && same_guid(entry.guid, guid) ? 1 : 0;
    }
    return count;
}

} // namespace kernel

using namespace kernel;

// Several unnamed devices may exist. A second device with a name already taken gets
// STATUS_OBJECT_NAME_COLLISION before anything is allocated. The exclusive flag is not used.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extension_size, PUNICODE_STRING name,
                        ULONG type, ULONG characteristics, BOOLEAN, PDEVICE_OBJECT* device) {
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        VerifierFailure("IoCreateDevice above passive level");
    }
    std::lock_guard guard(objects_lock);
    std::u16string key = name != nullptr ? to_string(name) : std::u16string();
    if (!key.empty() && names().count(key)) {
        return STATUS_OBJECT_NAME_COLLISION;
    }
    auto* record = new DeviceRecord{};
    record->name = key;
    DEVICE_OBJECT& d = record->object;
    d.DriverObject = driver;
    d.DeviceType = type;
    d.Characteristics = characteristics;
    d.Flags = DO_DEVICE_INITIALIZING;
    // A device alone on its stack needs one stack location; IoAttachDeviceToDeviceStack raises
    // this for the device attached above.
    d.StackSize = 1;
    // Unlike pool, the extension is zeroed. A zero size leaves it null, which the later operator
    // delete accepts.
    d.DeviceExtension = extension_size ? ::operator new(extension_size) : nullptr;
    if (extension_size) {
        RtlZeroMemory(d.DeviceExtension, extension_size);
    }
    // The new device goes to the head of the driver's list, which UnloadDriver checks for devices
    // left behind.
    if (driver != nullptr) {
        d.NextDevice = driver->DeviceObject;
        driver->DeviceObject = &d;
    }
    if (!key.empty()) {
        names()[key] = &d;
    }
    *device = &d;
    return STATUS_SUCCESS;
}

// device must have come from IoCreateDevice. A device with something still attached above it is
// reported but deleted all the same.
void IoDeleteDevice(PDEVICE_OBJECT device) {
    std::lock_guard guard(objects_lock);
    if (device->AttachedDevice != nullptr) {
        VerifierFailure("IoDeleteDevice of a device that another device is attached to");
    }
    auto* record = reinterpret_cast<DeviceRecord*>(device);
    if (!record->name.empty()) {
        names().erase(record->name);
    }
    // Its interfaces go with it: a board plugged in again registers anew,
    // and a registry that kept every arrival would grow without end.
    std::erase_if(interfaces(),
                  [device](const InterfaceEntry& entry) { return entry.pdo == device; });
    // Walking pointers to links unlinks the head and a middle device the same way.
    if (PDRIVER_OBJECT driver = device->DriverObject) {
        for (PDEVICE_OBJECT* link = &driver->DeviceObject; *link != nullptr;
             link = &(*link)->NextDevice) {
            if (*link == device) {
                *link = device->NextDevice;
                break;
            }
        }
    }
    ::operator delete(device->DeviceExtension);
    delete record;
}

// The source goes on top of whatever is the current top of target's stack, not necessarily target
// itself. That top is returned, and requests are passed down to it. With a PDO of StackSize 1, the
// first device attached gets 2 and the next gets 3. A null target attaches nothing.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
    std::lock_guard guard(objects_lock);
    if (target == nullptr) {
        return nullptr;
    }
    PDEVICE_OBJECT top = target;
    while (top->AttachedDevice != nullptr) {
        top = top->AttachedDevice;
    }
    top->AttachedDevice = source;
    source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    return top;
}

// Only the lower device's link is cleared; the detached device's own fields are left as they are.
void IoDetachDevice(PDEVICE_OBJECT target) {
    std::lock_guard guard(objects_lock);
    if (target->AttachedDevice == nullptr) {
        VerifierFailure("IoDetachDevice of a device nothing is attached to");
    }
    target->AttachedDevice = nullptr;
}

// Each call appends a new entry, switched off, whose link name ends in a process-wide counter.
// Names are never reused, even after IoDeleteDevice drops a device's entries. The reference string
// argument is not used.
NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT pdo, const GUID* guid, PUNICODE_STRING,
                                   PUNICODE_STRING link) {
    std::lock_guard guard(objects_lock);
    static uint64_t registered = 0; // names stay unique after removals
    std::u16string name = u"\\??\\USB#VID_1209&PID_4417#";
    for (char c : std::to_string(registered++)) {
        name += static_cast<char16_t>(c);
    }
    interfaces().push_back({*guid, name, pdo, false});
    // A null link registers the interface without handing back its name.
    if (link != nullptr) {
        // The caller frees the link's buffer with ExFreePool.
        auto* buffer = static_cast<WCHAR*>(
            ExAllocatePoolWithTag(PagedPool, (name.size() + 1) * sizeof(WCHAR), PoolTag("Link")));
        if (buffer == nullptr) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        std::copy(name.begin(), name.end(), buffer);
        buffer[name.size()] = 0;
        link->Buffer = buffer;
        // Length leaves out the closing zero and MaximumLength counts it: a 30-character name
        // gives 60 and 62.
        link->Length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
        link->MaximumLength = static_cast<USHORT>((name.size() + 1) * sizeof(WCHAR));
    }
    return STATUS_SUCCESS;
}

// Matches the full link text. Link names are unique, so at most one entry changes. An unknown link
// changes nothing and returns STATUS_OBJECT_NAME_NOT_FOUND.
NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING link, BOOLEAN enable) {
    std::lock_guard guard(objects_lock);
    const std::u16string name = to_string(link);
    for (auto& entry : interfaces()) {
        if (entry.link == name) {
            entry.enabled = enable != 0;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_OBJECT_NAME_NOT_FOUND;
}
