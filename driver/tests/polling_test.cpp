// The never-ending IN transfer: cancels racing a resubmission, a bus that
// completes cancelled requests inside IoCancelIrp, no restart after a
// failure.
#include <atomic>
#include <functional>

#include "driver_fixture.h"

namespace {

using testing_support::eventually;

using Bytes = std::vector<uint8_t>;

// Runs in_window on the opening thread after StartPolling has decided to
// submit the polling request and before it reuses and submits it.
class PollWindow : public DriverFixture {
  protected:
    void open_with(std::function<void()> in_window) {
        std::atomic<bool> fired{false};
        kernel::SetIrpReuseHook([&](PIRP irp) {
            if (irp == extension()->PollIrp && !fired.exchange(true)) {
                in_window();
            }
        });
        file = open();
        kernel::SetIrpReuseHook(nullptr);
        ASSERT_TRUE(fired.load());
    }
};

TEST_F(PollWindow, AStopDuringTheSubmissionIsNotLost) {
    ASSERT_EQ(plugged, STATUS_SUCCESS);
    open_with([] { StopDevice(kernel::Pnp().function_device(), FALSE); });
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(remove_lock_holders(), 0) << "the transfer went to the bus after the stop";
}

TEST_F(PollWindow, APowerDownDuringTheSubmissionEndsItsPowerStep) {
    ASSERT_EQ(plugged, STATUS_SUCCESS);
    std::atomic<NTSTATUS> power_status{STATUS_PENDING};
    std::thread power;
    open_with([&] {
        power = std::thread([&] { power_status = kernel::Pnp().SetDevicePower(PowerDeviceD3); });
        // OnPowerDown sends the stop request once it has asked for the cancel.
        EXPECT_TRUE(eventually([&] { return trace_count("VENDOR 2 value 4") == 1; }));
    });
    // Bounded: the stand-in gives up on a power request after 10 s.
    power.join();
    EXPECT_EQ(power_status.load(), STATUS_SUCCESS);
    EXPECT_EQ(remove_lock_holders(), 0);
}

// Both ways a bus may complete a cancelled request: later, or inside the
// cancel routine, on the canceller's thread.
class CancelCompletionWay : public DriverFixture,
                            public ::testing::WithParamInterface<kernel::CancelCompletion> {
  protected:
    void SetUp() override {
        kernel::SetCancelCompletion(GetParam());
        DriverFixture::SetUp();
    }
};

TEST_P(CancelCompletionWay, PowerCycleResumesPolling) {
    ASSERT_EQ(plugged, STATUS_SUCCESS);
    file = open();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(remove_lock_holders(), 1);
    ASSERT_EQ(kernel::Pnp().SetDevicePower(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(remove_lock_holders(), 0) << "power-down ended the transfer";
    ASSERT_EQ(kernel::Pnp().SetDevicePower(PowerDeviceD0), STATUS_SUCCESS);
    board->usb().send(Bytes{7, 8, 9});
    ASSERT_TRUE(wait_for_data(3));
    EXPECT_EQ(read(64), (Bytes{7, 8, 9}));
}

TEST_P(CancelCompletionWay, SurpriseRemovalWhilePolling) {
    ASSERT_EQ(plugged, STATUS_SUCCESS);
    file = open();
    ASSERT_NE(file, nullptr);
    kernel::Pnp().SurpriseRemove();
    kernel::FlushDpcs();
    EXPECT_EQ(remove_lock_holders(), 0) << "the stop cancelled the transfer";
    kernel::user::CloseHandle(file);
    file = nullptr;
    EXPECT_FALSE(kernel::Pnp().device_present());
}

INSTANTIATE_TEST_SUITE_P(Bus, CancelCompletionWay,
                         ::testing::Values(kernel::CancelCompletion::Deferred,
                                           kernel::CancelCompletion::Synchronous));

// A failed IN transfer is not restarted; the next open or the return to
// full power starts polling again.
struct Resume {
    const char* name;
    std::function<void(kernel::user::File**)> run;
};

void PrintTo(const Resume& resume, std::ostream* out) {
    *out << resume.name;
}

class ResumeAfterFailure : public DriverFixture, public ::testing::WithParamInterface<Resume> {};

TEST_P(ResumeAfterFailure, AFailedTransferIsNotRestarted) {
    ASSERT_EQ(plugged, STATUS_SUCCESS);
    file = open();
    ASSERT_NE(file, nullptr);
    board->usb().fail_next_transfer();
    board->usb().send(Bytes{1, 2, 3}); // lost with the failed transfer
    deliver();
    EXPECT_EQ(remove_lock_holders(), 0) << "polling restarted after a failed transfer";
    board->usb().send(Bytes{4, 5}); // waits in the board
    deliver();
    // User mode is told that the receive side has stopped.
    EXPECT_EQ(status_bytes(), (Bytes{0, 0, 0, KORVEL_STATUS_RECEIVE_STOPPED}));
    GetParam().run(&file);
    ASSERT_TRUE(wait_for_data(2)) << GetParam().name;
    EXPECT_EQ(read(64), (Bytes{4, 5}));
    EXPECT_EQ(status_bytes(), (Bytes{0, 0, 0, 0})) << "receiving again";
}

INSTANTIATE_TEST_SUITE_P(
    Resume, ResumeAfterFailure,
    ::testing::Values(Resume{"reopen",
                             [](kernel::user::File** file) {
                                 kernel::user::CloseHandle(*file);
                                 NTSTATUS status = STATUS_UNSUCCESSFUL;
                                 *file = kernel::user::CreateFile(KORVEL_USER_PATH, &status);
                                 ASSERT_EQ(status, STATUS_SUCCESS);
                             }},
                      Resume{"power cycle",
                             [](kernel::user::File**) {
                                 ASSERT_EQ(kernel::Pnp().SetDevicePower(PowerDeviceD3),
                                           STATUS_SUCCESS);
                                 ASSERT_EQ(kernel::Pnp().SetDevicePower(PowerDeviceD0),
                                           STATUS_SUCCESS);
                             }}),
    [](const ::testing::TestParamInfo<Resume>& param) {
        return std::string(param.param.name) == "reopen" ? "Reopen" : "PowerCycle";
    });

} // namespace
