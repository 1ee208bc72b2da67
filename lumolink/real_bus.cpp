#include "lumolink/real_bus.h"

#include "driver/driver.h"
#include "driver/korvel_interface.h"
#include "lumolink/bus_choice.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/verifier.h"
#include "platform/usbhost/usb_host.h"

namespace lumo {

namespace {

struct RealBench {
    std::string id_problem;
    std::unique_ptr<usbhost::UsbHost> host;

    RealBench() {
        // The stand-in's device tables and its DPC thread come into being
        // on first use. A board that arrives after the start would make
        // them after this bench, so they would go before it at the
        // process's end, while its destructor still removes the device
        // through them. Made first, they outlive it.
        kernel::FindNamedDevice(u"");
        kernel::CountEnabledInterfaces(GUID_KORVEL_INTERFACE);
        kernel::FlushDpcs();
        kernel::Pnp().LoadDriver(DriverEntry);
        host = std::make_unique<usbhost::UsbHost>(usbhost::BoardIdFromEnvironment(&id_problem));
    }
    ~RealBench() {
        host.reset(); // removes the board's device first
        kernel::Pnp().UnloadDriver();
    }
};

RealBench* bench() {
    if (CurrentBus() != Bus::Usb) {
        return nullptr;
    }
    // Lives until the process ends; its destructor removes the device.
    static RealBench real;
    return &real;
}

} // namespace

usbhost::UsbHost* RealBus() {
    RealBench* real = bench();
    return real != nullptr ? real->host.get() : nullptr;
}

std::string RealBusProblem() {
    RealBench* real = bench();
    if (real == nullptr) {
        return {};
    }
    std::string problem = real->host->problem();
    if (!real->id_problem.empty() && !problem.empty()) {
        problem += " " + real->id_problem;
    }
    return problem;
}

} // namespace lumo
