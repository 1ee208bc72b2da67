// A board pulled out while its device is still starting: a board plugged
// in again while the old device waited for its last handle arrives on the
// thread that closes that handle, and the user may pull it out again
// meanwhile. Removal must not delete the device under its start, and no
// open may reach the driver before its start has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/kernel/pnp.h"
#include "platform/kernel/tests/fake_function_driver.h"
#include "platform/kernel/tests/silent_usb_device.h"
#include "platform/kernel/user_face.h"
#include "platform/kernel/verifier.h"

namespace {

WCHAR fake_name[] = u"\\DosDevices\\SLOWSTART";
PDEVICE_OBJECT fake_fdo = nullptr;
PDEVICE_OBJECT fake_lower = nullptr;

std::atomic<bool> start_inside{false};
std::atomic<bool> removal_under_start{false};
std::atomic<bool> create_under_start{false};
std::promise<void> start_entered;
std::promise<void> removal_arrived;
std::atomic<bool> removal_seen{false};
std::shared_future<void> start_may_finish;

// Starts take as long as the test says: the window in which a real driver
// reads its descriptors and selects its configuration.
NTSTATUS SlowStartPnp(PDEVICE_OBJECT, PIRP irp) {
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    if (minor == IRP_MN_START_DEVICE) {
        start_inside = true;
        start_entered.set_value();
        start_may_finish.wait();
        start_inside = false;
    } else {
        if (start_inside) {
            removal_under_start = true;
        }
        if (!removal_seen.exchange(true)) {
            removal_arrived.set_value();
        }
    }
    if (minor == IRP_MN_REMOVE_DEVICE) {
        fake_driver::DetachAndDelete(&fake_fdo, fake_lower);
    }
    fake_driver::Complete(irp, STATUS_SUCCESS);
    return STATUS_SUCCESS;
}

// A create before the start has ended would find the driver without its
// lower device.
NTSTATUS Create(PDEVICE_OBJECT, PIRP irp) {
    create_under_start = create_under_start || start_inside;
    fake_driver::Complete(irp, STATUS_SUCCESS);
    return STATUS_SUCCESS;
}

NTSTATUS FakeAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    return fake_driver::AddNamedDevice(driver, pdo, fake_name, &fake_fdo, &fake_lower);
}

NTSTATUS FakeEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->DriverExtension->AddDevice = FakeAddDevice;
    driver->MajorFunction[IRP_MJ_PNP] = SlowStartPnp;
    driver->MajorFunction[IRP_MJ_CREATE] = Create;
    return STATUS_SUCCESS;
}

TEST(RemovalDuringStart, TheDeviceIsRemovedOnlyAfterItsStartEnds) {
    // Fresh each run, so that the test can be repeated (--gtest_repeat).
    start_entered = std::promise<void>();
    removal_arrived = std::promise<void>();
    start_inside = removal_under_start = create_under_start = removal_seen = false;
    kernel::testing::SilentUsbDevice board;
    ASSERT_EQ(kernel::Pnp().LoadDriver(FakeEntry), STATUS_SUCCESS);
    std::promise<void> release;
    start_may_finish = release.get_future().share();
    std::future<void> entered = start_entered.get_future();
    std::future<void> removal = removal_arrived.get_future();

    NTSTATUS plugged = STATUS_UNSUCCESSFUL;
    std::thread arrival([&] { plugged = kernel::Pnp().Plug(&board); });
    entered.wait();
    NTSTATUS refused = STATUS_SUCCESS;
    EXPECT_EQ(kernel::user::CreateFile("\\\\.\\SLOWSTART", &refused), nullptr);
    EXPECT_EQ(refused, STATUS_NO_SUCH_DEVICE);
    std::thread puller([] { kernel::Pnp().SurpriseRemove(); });
    // A removal that does not wait reaches the driver now; one that waits
    // never does while the start is held. The bound only limits how long
    // the test looks for the fault, it decides nothing when the code is right.
    removal.wait_for(std::chrono::milliseconds(300));
    release.set_value();
    arrival.join();
    puller.join();

    EXPECT_EQ(plugged, STATUS_SUCCESS);
    EXPECT_FALSE(create_under_start) << "a create reached the driver inside its start";
    EXPECT_FALSE(removal_under_start) << "a removal request reached the driver inside its start";
    EXPECT_EQ(fake_fdo, nullptr) << "the pulled board's device stayed";
    EXPECT_FALSE(kernel::Pnp().device_present());
    kernel::Pnp().UnloadDriver();
}

} // namespace
