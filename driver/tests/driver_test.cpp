/*
 * Exercises the plugged driver from user mode and through the plug-and-play simulator. It covers
 * starting and its log lines, the single-handle rule, write length limits, the two-block receive
 * buffer and its overrun bit, short and zero-length reads, the status reply, flush and port cycle,
 * recovery after a stalled write, power transitions, surprise removal, refused endpoint layouts,
 * allocation failures while adding the device, and repeated plugging. Most tests use the default
 * fixture with a paced board, while DriverLayout picks the layout per test. Bus traffic is checked
 * through the trace text that the simulated board records.
 */
#include "driver_fixture.h"

namespace {

using testing_support::eventually;

using Bytes = std::vector<uint8_t>;

TEST_F(DriverFixture, StartsPrintsTheStringsAndFetchesTheLanguageOnce) {
    ASSERT_EQ(plugged, STATUS_SUCCESS);
    const std::string log = kernel::DebugOutput();
    EXPECT_NE(log.find("KORVEL - Configuring device from EVK4417 evaluation board\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("KORVEL - Product is EVK4417U\n"), std::string::npos);
    EXPECT_NE(log.find("KORVEL - Serial number is SIM-0001\n"), std::string::npos);
    EXPECT_NE(log.find("KORVEL - Selecting configuration named Bulk channel\n"), std::string::npos);
    EXPECT_NE(log.find("KORVEL - Selecting interface named QZ4417 link\n"), std::string::npos);
    // Five strings are printed but string descriptor 0 is requested only once, because
    // GetStringDescriptor keeps the language in the extension.
    EXPECT_EQ(trace_count("GET_DESCRIPTOR type 3 index 0"), 1);
    EXPECT_TRUE(board->usb().configured());
    EXPECT_EQ(kernel::CountEnabledInterfaces(GUID_KORVEL_INTERFACE), 1);
}

TEST_F(DriverFixture, OnlyOneHandleAtATime) {
    file = open();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(trace_count("VENDOR 2 value 2"), 1) << "open sends start";
    NTSTATUS second = STATUS_SUCCESS;
    // A second open while the first handle is held gets no handle and access denied.
    EXPECT_EQ(open(&second), nullptr);
    EXPECT_EQ(second, STATUS_ACCESS_DENIED);
    kernel::user::CloseHandle(file);
    EXPECT_EQ(trace_count("VENDOR 2 value 4"), 1) << "close sends stop";
    // After the close, a fresh open succeeds again.
    file = open();
    EXPECT_NE(file, nullptr);
}

TEST_F(DriverFixture, WriteLengths) {
    file = open();
    ASSERT_NE(file, nullptr);
    struct Case {
        size_t length;
        NTSTATUS status;
        ULONG written;
    };
    // Writes to register 31, which nothing uses.
    for (const Case c : {Case{0, STATUS_SUCCESS, 0}, Case{4096, STATUS_SUCCESS, 4096},
                         Case{4097, STATUS_INVALID_BUFFER_SIZE, 0}}) {
        Bytes data(c.length);
        for (size_t i = 0; i < c.length; i += 6) {
            data[i] = 0x7E;
        }
        ULONG written = 99;
        EXPECT_EQ(write(data, &written), c.status) << c.length;
        EXPECT_EQ(written, c.written) << c.length;
    }
}

// The driver holds one block for the reader and one behind it: a second
// block unread is no overrun (a host one block behind is in time), a third
// replaces the second and sets the overrun bit.
TEST_F(DriverFixture, TheThirdBlockWithoutAReadSetsTheOverrunNotTheSecond) {
    struct Case {
        int blocks;
        Bytes status;
        Bytes second_read; // empty: any three bytes (the time base)
    };
    // Status 0x00 0x03 means three bytes are waiting; with three blocks the overrun bit joins the
    // data-ready bit.
    const Case cases[] = {
        {2, {0x00, 0x03, 0x00, KORVEL_STATUS_DATA_READY}, {}},
        {3,
         {0x00, 0x03, 0x00, KORVEL_STATUS_DATA_READY | KORVEL_STATUS_OVERRUN},
         {0x00, 0x00, 0x40}},
    };
    for (const Case& c : cases) {
        // Each case opens, flushes and closes its own handle, so the second case starts with an
        // empty buffer and no overrun.
        file = open();
        ASSERT_NE(file, nullptr) << c.blocks;
        // Register reads: cycle count (4000 = A0 0F 00), time base, gain.
        ASSERT_EQ(write({0x0A, 0, 0, 0, 0, 0}), STATUS_SUCCESS);
        // Waits for the first block before sending more, so that block is the one held for the
        // reader.
        ASSERT_TRUE(wait_for_data(3)) << c.blocks;
        Bytes more = {0x1A, 0, 0, 0, 0, 0};
        // The three-block case adds a second register read, whose reply replaces the block held
        // behind the first.
        if (c.blocks == 3) {
            more.insert(more.end(), {0x04, 0, 0, 0, 0, 0});
        }
        ASSERT_EQ(write(more), STATUS_SUCCESS);
        // Until the last block is in: held behind the first, or the overrun.
        const auto settled = [&] {
            return c.blocks == 2 ? bytes_held_behind() == 3
                                 : (status_bytes()[3] & KORVEL_STATUS_OVERRUN) != 0;
        };
        // Bounded at 1000 tries of 2 ms each, about two seconds.
        for (int i = 0; i < 1000 && !settled(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(settled()) << c.blocks;
        EXPECT_EQ(status_bytes(), c.status) << c.blocks;
        EXPECT_EQ(read(64), (Bytes{0xA0, 0x0F, 0x00})) << c.blocks << ": the first block";
        const Bytes second = read(64);
        EXPECT_EQ(second.size(), 3u) << c.blocks;
        if (!c.second_read.empty()) {
            EXPECT_EQ(second, c.second_read) << "the third replaced the second";
        }
        // After two reads nothing is left, because the driver holds at most two blocks.
        EXPECT_TRUE(read(64).empty()) << c.blocks;
        const bool overrun = c.blocks == 3;
        EXPECT_EQ((status_bytes()[3] & KORVEL_STATUS_OVERRUN) != 0, overrun)
            << c.blocks << ": kept until a flush";
        ULONG n = 0;
        ASSERT_EQ(
            kernel::user::DeviceIoControl(file, IOCTL_KORVEL_FLUSH, nullptr, 0, nullptr, 0, &n),
            STATUS_SUCCESS);
        EXPECT_EQ(status_bytes(), (Bytes{0, 0, 0, 0})) << "the flush clears the overrun";
        kernel::user::CloseHandle(file);
        file = nullptr;
    }
}

TEST_F(DriverFixture, AZeroLengthReadDiscardsTheBlock) {
    file = open();
    ASSERT_NE(file, nullptr);
    // The open left the IN transfer with the bus: each reply completes it,
    // and the completion (run by the flush) hands over and polls again.
    board->usb().send(Bytes{1, 2, 3});
    deliver();
    board->usb().send(Bytes{4, 5});
    deliver();
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    // A zero-length read succeeds, returns nothing and throws away the oldest block.
    EXPECT_TRUE(read(0, &status).empty());
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(read(64), (Bytes{4, 5})) << "the first block went with the empty read";
    EXPECT_TRUE(read(64).empty());
}

TEST_F(DriverFixture, ShortReadDropsTheRestAndEmptyReadReturnsNothing) {
    file = open();
    ASSERT_NE(file, nullptr);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    // With nothing received yet, the read succeeds with no bytes instead of waiting.
    EXPECT_TRUE(read(64, &status).empty());
    EXPECT_EQ(status, STATUS_SUCCESS);
    ASSERT_EQ(write({0x0A, 0, 0, 0, 0, 0}), STATUS_SUCCESS);
    ASSERT_TRUE(wait_for_data(3));
    ASSERT_EQ(write({0x04, 0, 0, 0, 0, 0}), STATUS_SUCCESS);
    ASSERT_TRUE(eventually([] { return bytes_held_behind() == 3; }));
    // Asks for 2 of the 3 bytes; the third byte is dropped along with the rest of that block.
    EXPECT_EQ(read(2), (Bytes{0xA0, 0x0F}));
    EXPECT_EQ(read(64), (Bytes{0x00, 0x00, 0x40})) << "the next block, not the dropped byte";
}

TEST_F(DriverFixture, StatusBytesForThreeHundredWaitingBytes) {
    file = open();
    ASSERT_NE(file, nullptr);
    board->usb().send(Bytes(300, 0x5A));
    ASSERT_TRUE(wait_for_data(300));
    // 300 is 0x012C, so bytes 0 and 1 are 0x01 0x2C.
    EXPECT_EQ(status_bytes(), (Bytes{0x01, 0x2C, 0x00, 0x02}));
    // A single read takes all 300 bytes as one block.
    EXPECT_EQ(read(4096).size(), 300u);

    // A buffer too short for the reply is refused and left untouched.
    uint8_t small[3] = {0xEE, 0xEE, 0xEE};
    ULONG n = 99;
    EXPECT_EQ(
        kernel::user::DeviceIoControl(file, IOCTL_KORVEL_GET_STATUS, nullptr, 0, small, 3, &n),
        STATUS_BUFFER_TOO_SMALL);
    // n is reported as 0 and the buffer keeps its 0xEE fill.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(small[0], 0xEE);
    // An unknown control code is refused as an invalid device request.
    EXPECT_EQ(
        kernel::user::DeviceIoControl(file, CTL_CODE(0x22, 0x900, 0, 0), nullptr, 0, small, 3, &n),
        STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(DriverFixture, CloseAndReopenKeepDataFlushEmptiesIt) {
    file = open();
    ASSERT_NE(file, nullptr);
    board->usb().send(Bytes{1, 2, 3});
    ASSERT_TRUE(wait_for_data(3));
    // Closing does not clear the buffer, and the driver keeps receiving what the board sends.
    kernel::user::CloseHandle(file);
    board->usb().send(Bytes{4, 5});
    // Waits until the second block sits behind the first.
    ASSERT_TRUE(eventually([] { return bytes_held_behind() == 2; }));
    file = open();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read(64), (Bytes{1, 2, 3}));
    EXPECT_EQ(read(64), (Bytes{4, 5})) << "received while closed";

    board->usb().send(Bytes{6});
    ASSERT_TRUE(wait_for_data(1));
    ULONG n = 0;
    EXPECT_EQ(kernel::user::DeviceIoControl(file, IOCTL_KORVEL_FLUSH, nullptr, 0, nullptr, 0, &n),
              STATUS_SUCCESS);
    EXPECT_EQ(status_bytes(), (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(read(64).empty());
    // The flush also sent one vendor request with value 1.
    EXPECT_EQ(trace_count("VENDOR 2 value 1"), 1);
    EXPECT_EQ(
        kernel::user::DeviceIoControl(file, IOCTL_KORVEL_CYCLE_PORT, nullptr, 0, nullptr, 0, &n),
        STATUS_SUCCESS);
    // Cycling the port reaches the bus as a single CYCLE_PORT.
    EXPECT_EQ(trace_count("CYCLE_PORT"), 1);
}

TEST_F(DriverFixture, AFailedWriteResetsThePipeBeforeTheNext) {
    file = open();
    ASSERT_NE(file, nullptr);
    // Stalling the OUT endpoint makes the next write fail.
    board->usb().stall(sim::UsbDevice::kOutEndpoint);
    EXPECT_FALSE(NT_SUCCESS(write({0x0A, 0, 0, 0, 0, 0})));
    EXPECT_EQ(write({0x0A, 0, 0, 0, 0, 0}), STATUS_SUCCESS);
    // The following write succeeded because the driver reset pipe 2, the OUT endpoint, exactly
    // once before it.
    EXPECT_EQ(trace_count("RESET_PIPE 2"), 1);
    // The register read's reply still arrives after the reset.
    EXPECT_TRUE(wait_for_data(3));
}

TEST_F(DriverFixture, PowerDownAndUpWhilePolling) {
    file = open();
    ASSERT_NE(file, nullptr);
    // Going to D3 with a handle open sends the stop command; returning to D0 sends start a second
    // time, after the one from the open.
    ASSERT_EQ(kernel::Pnp().SetDevicePower(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(trace_count("VENDOR 2 value 4"), 1);
    ASSERT_EQ(kernel::Pnp().SetDevicePower(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(trace_count("VENDOR 2 value 2"), 2);
    ASSERT_EQ(write({0x0A, 0, 0, 0, 0, 0}), STATUS_SUCCESS);
    EXPECT_TRUE(wait_for_data(3)) << "polling resumed";
}

TEST_F(DriverFixture, SurpriseRemovalDuringAStream) {
    file = open();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(write({0xF8, 0x0E, 0x10, 0, 12, 0}), STATUS_SUCCESS); // 65536 samples
    // Waits for a first 60-byte block, so the stream is running when the board goes away.
    ASSERT_TRUE(wait_for_data(60));
    // The board drops off the bus before the plug-and-play surprise removal is raised.
    board->usb().disconnect();
    kernel::Pnp().SurpriseRemove();
    // After removal, writes and reads on the open handle fail with delete pending.
    EXPECT_EQ(write({0x0A, 0, 0, 0, 0, 0}), STATUS_DELETE_PENDING);
    NTSTATUS status = STATUS_SUCCESS;
    read(64, &status);
    EXPECT_EQ(status, STATUS_DELETE_PENDING);
    EXPECT_TRUE(kernel::Pnp().device_present()) << "removal waits for the handle";
    kernel::user::CloseHandle(file);
    file = nullptr;
    // Closing the last handle finishes the removal, and the user path no longer opens.
    EXPECT_FALSE(kernel::Pnp().device_present());
    EXPECT_EQ(kernel::user::CreateFile(KORVEL_USER_PATH, &status), nullptr);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);
}

class DriverLayout : public DriverFixture {
  protected:
    // No board is plugged in SetUp, so each test must call SetUpBoard itself, since TearDown uses
    // board.
    void SetUp() override {}
};

TEST_F(DriverLayout, ABadEndpointLayoutFailsTheStartAndConfiguresNothing) {
    // Each of these layouts must fail EndpointsAreTheBoards, leaving the device unconfigured and
    // absent.
    for (auto layout : {sim::UsbLayout::ThreeEndpoints, sim::UsbLayout::InEndpointFirst,
                        sim::UsbLayout::HighSpeedPackets}) {
        SetUpBoard(layout, false);
        EXPECT_EQ(plugged, STATUS_DEVICE_CONFIGURATION_ERROR);
        EXPECT_FALSE(board->usb().configured());
        EXPECT_FALSE(kernel::Pnp().device_present());
        EXPECT_EQ(kernel::PoolAllocationsOutstanding(LUMODRV_POOL_TAG), 1u)
            << "only the registry path";
        // The driver is unloaded so that the next SetUpBoard can load it again; TearDown handles
        // the last one.
        kernel::Pnp().UnloadDriver();
    }
}

TEST_F(DriverLayout, NoStringIndicesPrintNoLine) {
    SetUpBoard(sim::UsbLayout::NoStrings, false);
    ASSERT_EQ(plugged, STATUS_SUCCESS);
    // With every string index at 0, not even the configure line prints and no string descriptor is
    // requested.
    EXPECT_EQ(kernel::DebugOutput().find("KORVEL - "), std::string::npos);
    EXPECT_EQ(trace_count("GET_DESCRIPTOR type 3"), 0);
}

TEST_F(DriverLayout, AddDeviceCleansUpAfterEveryFailedAllocation) {
    SetUpBoard(sim::UsbLayout::Board, false);
    ASSERT_EQ(plugged, STATUS_SUCCESS);
    kernel::Pnp().Remove();
    // For budgets 0 to 5, the plug must fail with insufficient resources at each one and leave
    // only the registry path's allocation.
    for (long budget = 0; budget < 6; ++budget) {
        kernel::FailPoolAllocationsAfter(budget);
        const NTSTATUS status = kernel::Pnp().Plug(&board->usb());
        // The limit is lifted with -1 before the checks, so the checks and the final plug run
        // without it.
        kernel::FailPoolAllocationsAfter(-1);
        EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES) << budget;
        EXPECT_FALSE(kernel::Pnp().device_present()) << budget;
        EXPECT_EQ(kernel::PoolAllocationsOutstanding(LUMODRV_POOL_TAG), 1u) << budget;
    }
    EXPECT_EQ(kernel::Pnp().Plug(&board->usb()), STATUS_SUCCESS);
}

TEST_F(DriverFixture, ABoardPluggedAgainAndAgainLeavesOneInterface) {
    // Each arrival registers the interface; each removal must take it away
    // again, or the registry grows with every plug.
    ASSERT_EQ(plugged, STATUS_SUCCESS);
    // Three remove-and-plug rounds: the count must be 1 while the device is present and 0 after
    // each removal.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(kernel::CountRegisteredInterfaces(GUID_KORVEL_INTERFACE), 1) << i;
        kernel::Pnp().Remove();
        EXPECT_EQ(kernel::CountRegisteredInterfaces(GUID_KORVEL_INTERFACE), 0) << i;
        ASSERT_EQ(kernel::Pnp().Plug(&board->usb()), STATUS_SUCCESS) << i;
    }
}

TEST(DriverEntryTest, RefusesWithoutWdm) {
    // Loading fails while the platform reports no WDM and leaves nothing allocated under the
    // driver's tag. The setting is restored before the pool check.
    kernel::SetWdmAvailable(false);
    EXPECT_EQ(kernel::Pnp().LoadDriver(DriverEntry), STATUS_UNSUCCESSFUL);
    kernel::SetWdmAvailable(true);
    EXPECT_EQ(kernel::PoolAllocationsOutstanding(LUMODRV_POOL_TAG), 0u);
}

} // namespace
