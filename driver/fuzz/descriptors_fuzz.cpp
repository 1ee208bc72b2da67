// Device descriptors from the fuzzer: a board is plugged in whose device,
// configuration and string descriptors say anything at all, and removed
// again. The driver must refuse what it cannot use, read nothing past what
// the device sent, and leave nothing behind: the stand-in's verifier (pool
// leaks, request rules) reports a broken rule as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "driver/driver.h"
#include "platform/kernel/bus.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/user_face.h"
#include "platform/kernel/verifier.h"
#include "sim/usb/usb_device.h"

namespace {

sim::UsbDevice* usb = nullptr;
std::map<ULONG, size_t> loaded_pool; // what the loaded driver holds with no device

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kernel::SetVerifierHandler([](const std::string& rule) {
        std::fprintf(stderr, "verifier: %s\n", rule.c_str());
        std::abort();
    });
    kernel::SetDebugEcho(false);
    if (!NT_SUCCESS(kernel::Pnp().LoadDriver(DriverEntry))) {
        std::abort();
    }
    kernel::FlushDpcs();
    loaded_pool = kernel::PoolOutstanding();
    usb = new sim::UsbDevice(); // lives as long as the process
    usb->set_zero_latency(true);
    return 0;
}

// [options] then the descriptors (sim::DescriptorsFromBytes). Options:
// bit 0 completes cancelled requests inside the cancel routine; bit 1
// opens and closes the started device before its removal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t options = data[0];
    kernel::SetCancelCompletion((options & 1) ? kernel::CancelCompletion::Synchronous
                                              : kernel::CancelCompletion::Deferred);
    kernel::ClearDebugOutput();
    usb->set_descriptors(sim::DescriptorsFromBytes(data + 1, size - 1));
    usb->clear_faults();
    usb->clear_queue();
    usb->connect();

    const NTSTATUS started = kernel::Pnp().Plug(usb);
    if (NT_SUCCESS(started)) {
        if (options & 2) {
            NTSTATUS opened = STATUS_SUCCESS;
            if (kernel::user::File* file = kernel::user::CreateFile(KORVEL_USER_PATH, &opened)) {
                kernel::user::CloseHandle(file);
            }
        }
        kernel::Pnp().Remove();
    }
    kernel::FlushDpcs();
    if (kernel::Pnp().device_present()) {
        kernel::VerifierFailure("the device is still there after its removal");
    }
    if (kernel::PoolOutstanding() != loaded_pool) {
        kernel::VerifierFailure("pool left behind by a device that came and went: " +
                                kernel::PoolOutstandingText());
    }
    return 0;
}
