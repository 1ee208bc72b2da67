// A board plugged in again while its old device is still inside its
// surprise removal, from another thread (the bus reports arrivals and
// removals on its own threads): the new board must arrive once the old
// device is gone, not be turned away.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/kernel/pnp.h"
#include "platform/kernel/tests/fake_function_driver.h"
#include "platform/kernel/tests/silent_usb_device.h"

namespace {

WCHAR fake_name[] = u"\\DosDevices\\SLOWREMOVAL";
PDEVICE_OBJECT fake_fdo = nullptr;
PDEVICE_OBJECT fake_lower = nullptr;

std::atomic<int> starts{0};
std::promise<void> surprise_entered;
std::shared_future<void> surprise_may_finish;

// The surprise removal takes as long as the test says: the window in which
// a real driver cancels its transfers and waits for them.
NTSTATUS SlowSurprisePnp(PDEVICE_OBJECT, PIRP irp) {
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    if (minor == IRP_MN_START_DEVICE) {
        ++starts;
    } else if (minor == IRP_MN_SURPRISE_REMOVAL) {
        surprise_entered.set_value();
        surprise_may_finish.wait();
    } else if (minor == IRP_MN_REMOVE_DEVICE) {
        fake_driver::DetachAndDelete(&fake_fdo, fake_lower);
    }
    fake_driver::Complete(irp, STATUS_SUCCESS);
    return STATUS_SUCCESS;
}

NTSTATUS FakeAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    return fake_driver::AddNamedDevice(driver, pdo, fake_name, &fake_fdo, &fake_lower);
}

NTSTATUS FakeEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->DriverExtension->AddDevice = FakeAddDevice;
    driver->MajorFunction[IRP_MJ_PNP] = SlowSurprisePnp;
    return STATUS_SUCCESS;
}

TEST(ReplugDuringSurpriseRemoval, TheNewBoardArrivesOnceTheOldDeviceIsGone) {
    // Fresh each run, so that the test can be repeated (--gtest_repeat).
    surprise_entered = std::promise<void>();
    starts = 0;
    kernel::testing::SilentUsbDevice first, second;
    ASSERT_EQ(kernel::Pnp().LoadDriver(FakeEntry), STATUS_SUCCESS);
    std::promise<void> release;
    surprise_may_finish = release.get_future().share();
    std::future<void> entered = surprise_entered.get_future();
    ASSERT_EQ(kernel::Pnp().Plug(&first), STATUS_SUCCESS);
    ASSERT_EQ(starts, 1);

    std::thread puller([] { kernel::Pnp().SurpriseRemove(); });
    entered.wait();
    EXPECT_EQ(kernel::Pnp().Plug(&second), STATUS_SUCCESS);
    release.set_value();
    puller.join();

    EXPECT_EQ(starts, 2) << "the board plugged in again never arrived";
    EXPECT_TRUE(kernel::Pnp().device_present());
    kernel::Pnp().Remove();
    EXPECT_EQ(fake_fdo, nullptr);
    kernel::Pnp().UnloadDriver();
}

} // namespace
