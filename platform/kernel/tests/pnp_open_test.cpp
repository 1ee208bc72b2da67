// Opens racing removal: the Plug and Play manager must not delete a device
// while a create request is still inside its driver, and must refuse new
// opens once the device is going away.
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

WCHAR fake_name[] = u"\\DosDevices\\SLOWOPEN";
PDEVICE_OBJECT fake_fdo = nullptr;
PDEVICE_OBJECT fake_lower = nullptr;

std::atomic<bool> create_inside{false};
std::atomic<bool> removed_under_create{false};
std::promise<void> create_entered;
std::shared_future<void> create_may_finish;

// Creates take as long as the test says: the window a real driver has
// while it starts its reader and resets its pipes.
NTSTATUS SlowCreate(PDEVICE_OBJECT, PIRP irp) {
    create_inside = true;
    create_entered.set_value();
    create_may_finish.wait();
    create_inside = false;
    fake_driver::Complete(irp, STATUS_SUCCESS);
    return STATUS_SUCCESS;
}

NTSTATUS FakePnp(PDEVICE_OBJECT, PIRP irp) {
    if (IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_REMOVE_DEVICE) {
        removed_under_create = removed_under_create || create_inside;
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
    driver->MajorFunction[IRP_MJ_CREATE] = SlowCreate;
    driver->MajorFunction[IRP_MJ_CLEANUP] = fake_driver::Succeed;
    driver->MajorFunction[IRP_MJ_CLOSE] = fake_driver::Succeed;
    driver->MajorFunction[IRP_MJ_PNP] = FakePnp;
    return STATUS_SUCCESS;
}

TEST(OpenDuringRemoval, TheDeviceStaysUntilTheOpenEndsAndNewOpensAreRefused) {
    // Fresh each run, so that the test can be repeated (--gtest_repeat).
    create_entered = std::promise<void>();
    create_inside = removed_under_create = false;
    kernel::testing::SilentUsbDevice board;
    ASSERT_EQ(kernel::Pnp().LoadDriver(FakeEntry), STATUS_SUCCESS);
    ASSERT_EQ(kernel::Pnp().Plug(&board), STATUS_SUCCESS);

    std::promise<void> release;
    create_may_finish = release.get_future().share();
    std::future<void> entered = create_entered.get_future();
    kernel::user::File* file = nullptr;
    NTSTATUS opened = STATUS_UNSUCCESSFUL;
    std::thread opener([&] { file = kernel::user::CreateFile("\\\\.\\SLOWOPEN", &opened); });
    entered.wait();

    // The board is pulled while the open is inside the driver.
    std::thread puller([] { kernel::Pnp().SurpriseRemove(); });
    // A second create before the removal began would enter the driver and
    // wait for a release that never comes: wait (bounded) for the removal.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!kernel::Pnp().removal_begun() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(kernel::Pnp().removal_begun());
    NTSTATUS refused = STATUS_SUCCESS;
    EXPECT_EQ(kernel::user::CreateFile("\\\\.\\SLOWOPEN", &refused), nullptr);
    EXPECT_EQ(refused, STATUS_DELETE_PENDING);

    release.set_value();
    opener.join();
    puller.join();
    ASSERT_EQ(opened, STATUS_SUCCESS);
    EXPECT_NE(fake_fdo, nullptr) << "removed while a handle was open";
    kernel::user::CloseHandle(file);
    EXPECT_FALSE(removed_under_create);
    EXPECT_EQ(fake_fdo, nullptr) << "the last handle closed and the device stayed";
    kernel::Pnp().UnloadDriver();
}

} // namespace
