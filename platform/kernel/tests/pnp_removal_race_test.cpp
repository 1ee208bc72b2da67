// Removals that meet: the board pulled, removed or plugged in again while
// an earlier removal of its device is still under way (the bus reports
// arrivals and removals on its own threads, and a tool may remove the
// board while it is being pulled). Each device must get exactly one
// removal, and a board plugged in again must arrive exactly once or, if
// it was taken away again first, not at all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/kernel/pnp.h"
#include "platform/kernel/tests/fake_function_driver.h"
#include "platform/kernel/tests/silent_usb_device.h"
#include "platform/kernel/user_face.h"
#include "platform/kernel/verifier.h"

namespace {

WCHAR fake_name[] = u"\\DosDevices\\RACINGREMOVAL";
PDEVICE_OBJECT fake_fdo = nullptr;
PDEVICE_OBJECT fake_lower = nullptr;

std::atomic<int> starts{0};
std::atomic<int> surprises{0};
std::atomic<int> removes{0};
std::atomic<int> removes_of_no_device{0};

// One Plug and Play request the driver holds until the test lets it go:
// the window in which a real driver cancels its transfers and waits.
std::atomic<int> held_minor{-1};
std::promise<void> held_entered;
std::shared_future<void> held_may_finish;

// A removal request that reached the driver while it held another.
std::atomic<bool> holding{false};
std::atomic<bool> removal_while_held{false};
std::promise<void> overlap;

bool IsRemoval(UCHAR minor) {
    return minor == IRP_MN_SURPRISE_REMOVAL || minor == IRP_MN_QUERY_REMOVE_DEVICE ||
           minor == IRP_MN_REMOVE_DEVICE;
}

NTSTATUS HoldingPnp(PDEVICE_OBJECT, PIRP irp) {
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    if (IsRemoval(minor) && holding && !removal_while_held.exchange(true)) {
        overlap.set_value();
    }
    if (minor == held_minor.exchange(-1)) {
        holding = true;
        held_entered.set_value();
        held_may_finish.wait();
        holding = false;
    }
    if (minor == IRP_MN_START_DEVICE) {
        ++starts;
    } else if (minor == IRP_MN_SURPRISE_REMOVAL) {
        ++surprises;
    } else if (minor == IRP_MN_REMOVE_DEVICE) {
        ++removes;
        if (fake_fdo == nullptr) {
            ++removes_of_no_device; // a second removal of a device already gone
        } else {
            fake_driver::DetachAndDelete(&fake_fdo, fake_lower);
        }
    }
    fake_driver::Complete(irp, STATUS_SUCCESS);
    return STATUS_SUCCESS;
}

NTSTATUS FakeAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    return fake_driver::AddNamedDevice(driver, pdo, fake_name, &fake_fdo, &fake_lower);
}

NTSTATUS FakeEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->DriverExtension->AddDevice = FakeAddDevice;
    driver->MajorFunction[IRP_MJ_PNP] = HoldingPnp;
    driver->MajorFunction[IRP_MJ_CREATE] = fake_driver::Succeed;
    driver->MajorFunction[IRP_MJ_CLEANUP] = fake_driver::Succeed;
    driver->MajorFunction[IRP_MJ_CLOSE] = fake_driver::Succeed;
    return STATUS_SUCCESS;
}

class RemovalRace : public ::testing::Test {
  protected:
    void SetUp() override {
        kernel::SetVerifierHandler(
            [](const std::string& rule) { ADD_FAILURE() << "verifier: " << rule; });
        starts = surprises = removes = removes_of_no_device = 0;
        ASSERT_EQ(kernel::Pnp().LoadDriver(FakeEntry), STATUS_SUCCESS);
        ASSERT_EQ(kernel::Pnp().Plug(&first), STATUS_SUCCESS);
    }

    void TearDown() override {
        if (held.joinable()) {
            release();
        }
        if (kernel::Pnp().device_present()) {
            kernel::Pnp().Remove();
        }
        kernel::Pnp().UnloadDriver();
        EXPECT_EQ(removes_of_no_device, 0) << "a device was removed twice";
        EXPECT_EQ(fake_fdo, nullptr);
        kernel::SetVerifierHandler(nullptr);
    }

    // Runs `removal` on its own thread and returns once the driver is
    // inside the request `minor`, which it holds until release().
    template <typename Removal> void hold_inside(UCHAR minor, Removal removal) {
        held_entered = std::promise<void>();
        std::future<void> entered = held_entered.get_future();
        held_may_finish = may_finish.get_future().share();
        held_minor = minor;
        held = std::thread(removal);
        entered.wait();
    }

    void release() {
        may_finish.set_value();
        held.join();
    }

    kernel::user::File* open() {
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        kernel::user::File* file = kernel::user::CreateFile("\\\\.\\RACINGREMOVAL", &status);
        EXPECT_EQ(status, STATUS_SUCCESS);
        return file;
    }

    kernel::testing::SilentUsbDevice first, second;
    std::promise<void> may_finish;
    std::thread held;
};

TEST_F(RemovalRace, ABoardPluggedInDuringAnOrderlyRemovalArrivesAfterIt) {
    hold_inside(IRP_MN_QUERY_REMOVE_DEVICE, [] { kernel::Pnp().Remove(); });
    EXPECT_EQ(kernel::Pnp().Plug(&second), STATUS_SUCCESS);
    release();
    EXPECT_EQ(starts, 2) << "the board plugged in again never arrived";
    EXPECT_TRUE(kernel::Pnp().device_present());
}

TEST_F(RemovalRace, ASecondPlugDuringOneRemovalMakesNoSecondDevice) {
    hold_inside(IRP_MN_SURPRISE_REMOVAL, [] { kernel::Pnp().SurpriseRemove(); });
    EXPECT_EQ(kernel::Pnp().Plug(&second), STATUS_SUCCESS);
    EXPECT_NE(kernel::Pnp().Plug(&second), STATUS_SUCCESS) << "it is plugged in already";
    release();
    EXPECT_EQ(starts, 2);
    EXPECT_TRUE(kernel::Pnp().device_present());
}

TEST_F(RemovalRace, ABoardPulledBeforeItArrivedNeverArrives) {
    hold_inside(IRP_MN_SURPRISE_REMOVAL, [] { kernel::Pnp().SurpriseRemove(); });
    ASSERT_EQ(kernel::Pnp().Plug(&second), STATUS_SUCCESS);
    kernel::Pnp().SurpriseRemove();
    release();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(surprises, 1) << "the old device was told twice";
    EXPECT_FALSE(kernel::Pnp().device_present());
}

TEST_F(RemovalRace, ABoardPluggedInWhileAHandleIsOpenArrivesWhenItCloses) {
    kernel::user::File* file = open();
    ASSERT_NE(file, nullptr);
    kernel::Pnp().SurpriseRemove();
    ASSERT_EQ(kernel::Pnp().Plug(&second), STATUS_SUCCESS);
    EXPECT_EQ(starts, 1) << "arrived over the old device";
    kernel::user::CloseHandle(file);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(removes, 1);
    EXPECT_TRUE(kernel::Pnp().device_present());
}

// The board pulled twice at once (two threads see it plugged in), or
// removed by a tool while it is being pulled: the second removal finds
// one under way and does not remove the device again.
TEST_F(RemovalRace, ASecondRemovalDuringOneUnderWayRemovesNothingTwice) {
    struct Case {
        const char* name;
        UCHAR held;
        void (*first)();
        void (*second)();
    };
    const Case cases[] = {
        {"pulled while pulled", IRP_MN_SURPRISE_REMOVAL, [] { kernel::Pnp().SurpriseRemove(); },
         [] { kernel::Pnp().SurpriseRemove(); }},
        {"removed while pulled", IRP_MN_SURPRISE_REMOVAL, [] { kernel::Pnp().SurpriseRemove(); },
         [] { kernel::Pnp().Remove(); }},
        {"pulled while removed", IRP_MN_QUERY_REMOVE_DEVICE, [] { kernel::Pnp().Remove(); },
         [] { kernel::Pnp().SurpriseRemove(); }},
        {"removed while removed", IRP_MN_QUERY_REMOVE_DEVICE, [] { kernel::Pnp().Remove(); },
         [] { kernel::Pnp().Remove(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        starts = surprises = removes = 0;
        removal_while_held = false;
        overlap = std::promise<void>();
        std::future<void> overlapped = overlap.get_future();
        may_finish = std::promise<void>();
        hold_inside(c.held, c.first);
        std::thread other(c.second);
        // A second removal that does not see the first reaches the driver
        // now; one that does never does while the first is held. The bound
        // only limits how long the test looks for the fault.
        overlapped.wait_for(std::chrono::milliseconds(300));
        release();
        other.join();
        EXPECT_FALSE(removal_while_held) << "a second removal reached the driver inside the first";
        EXPECT_EQ(removes, 1);
        EXPECT_LE(surprises, 1);
        EXPECT_FALSE(kernel::Pnp().device_present());
        ASSERT_EQ(kernel::Pnp().Plug(&first), STATUS_SUCCESS);
    }
}

// A tool removing the board while its pulled device still waits for its
// last handle must not delete the device under that handle.
TEST_F(RemovalRace, RemovingAPulledBoardLeavesItsDeviceToItsLastHandle) {
    kernel::user::File* file = open();
    ASSERT_NE(file, nullptr);
    kernel::Pnp().SurpriseRemove();
    ASSERT_EQ(kernel::Pnp().Plug(&second), STATUS_SUCCESS);
    kernel::Pnp().Remove(); // takes the board plugged in again away
    EXPECT_EQ(removes, 0) << "removed under an open handle";
    EXPECT_NE(fake_fdo, nullptr);
    kernel::user::CloseHandle(file);
    EXPECT_EQ(removes, 1);
    EXPECT_EQ(starts, 1) << "the board taken away arrived";
    EXPECT_FALSE(kernel::Pnp().device_present());
}

// The driver unloaded (wrongly: a pulled device still waits for its
// handle) while a board plugged in again waits to arrive: the unload is
// reported, and the board does not arrive on the unloaded driver once the
// handle closes.
TEST_F(RemovalRace, ABoardWaitingToArriveDoesNotArriveOnAnUnloadedDriver) {
    kernel::user::File* file = open();
    ASSERT_NE(file, nullptr);
    kernel::Pnp().SurpriseRemove();
    ASSERT_EQ(kernel::Pnp().Plug(&second), STATUS_SUCCESS);
    std::string reported;
    kernel::SetVerifierHandler([&](const std::string& rule) { reported = rule; });
    kernel::Pnp().UnloadDriver();
    EXPECT_EQ(reported, "driver unloaded with a device object left");
    kernel::user::CloseHandle(file);
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(kernel::Pnp().device_present());
    kernel::SetVerifierHandler(
        [](const std::string& rule) { ADD_FAILURE() << "verifier: " << rule; });
    ASSERT_EQ(kernel::Pnp().LoadDriver(FakeEntry), STATUS_SUCCESS); // for the tear-down
}

// A power transition or a rebalancing asked for with no board plugged in
// (a tool stepping the bench after an unplug) has no device to go to.
TEST(NoBoard, PowerAndRebalancingFindNoDevice) {
    kernel::SetVerifierHandler(
        [](const std::string& rule) { ADD_FAILURE() << "verifier: " << rule; });
    ASSERT_EQ(kernel::Pnp().LoadDriver(FakeEntry), STATUS_SUCCESS);
    EXPECT_EQ(kernel::Pnp().SetDevicePower(PowerDeviceD3), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(kernel::Pnp().StopAndRestart(), STATUS_NO_SUCH_DEVICE);
    kernel::Pnp().UnloadDriver();
    kernel::SetVerifierHandler(nullptr);
}

// An open begun with no board plugged in, let through, would go on to find
// the device of a board plugged in meanwhile while that device is inside
// its AddDevice: named, but not yet attached over the bus or started.
TEST(NoBoard, AnOpenIsRefusedBeforeItCanMeetAnArrivingDevice) {
    kernel::SetVerifierHandler(
        [](const std::string& rule) { ADD_FAILURE() << "verifier: " << rule; });
    ASSERT_EQ(kernel::Pnp().LoadDriver(FakeEntry), STATUS_SUCCESS);
    const NTSTATUS begun = kernel::Pnp().BeginOpen();
    EXPECT_EQ(begun, STATUS_OBJECT_NAME_NOT_FOUND);
    if (NT_SUCCESS(begun)) {
        kernel::Pnp().EndOpen(false);
    }
    kernel::Pnp().UnloadDriver();
    kernel::SetVerifierHandler(nullptr);
}

} // namespace
