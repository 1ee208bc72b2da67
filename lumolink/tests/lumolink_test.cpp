// The link library on the simulated bench: handles that stay valid while
// in use, the write time-out, and a receive side that mends itself.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

#include "lumolink/lumolink.h"
#include "lumolink/simulated_bench.h"

namespace {

class LumoLink : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { setenv("LUMO_BUS", "sim", 1); }
    void SetUp() override {
        ASSERT_NE(lumo::Bench(), nullptr);
        ASSERT_TRUE(lumo::Bench()->plug());
        ASSERT_EQ(Lumo_Open(0, &handle), LUMO_OK);
        ASSERT_EQ(Lumo_SetTimeouts(300, 200), LUMO_OK);
    }
    void TearDown() override {
        usb().set_out_nak(false);
        usb().set_mute(false);
        Lumo_Close(handle);
    }
    static sim::UsbDevice& usb() { return lumo::Bench()->board().usb(); }

    // Writes register 14 (24 bits) and reads it back: true when the value returns.
    bool register_round_trip(uint32_t value) {
        const uint8_t write[6] = {0x5C, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)};
        const uint8_t read[6] = {0x1C};
        uint32_t n = 0;
        uint8_t reply[3] = {};
        if (Lumo_FlushBuffers(handle) != LUMO_OK || Lumo_Write(handle, write, 6, &n) != LUMO_OK ||
            Lumo_Write(handle, read, 6, &n) != LUMO_OK ||
            Lumo_Read(handle, reply, 3, &n) != LUMO_OK) {
            return false;
        }
        return (reply[0] | reply[1] << 8 | reply[2] << 16) == static_cast<int>(value);
    }

    LUMO_HANDLE handle = nullptr;
};

TEST_F(LumoLink, AHandleClosedWhileInUseEndsThatUseFirst) {
    usb().set_mute(true); // the read below waits its whole time-out
    const uint8_t read[6] = {0x1C};
    uint32_t n = 0;
    ASSERT_EQ(Lumo_Write(handle, read, 6, &n), LUMO_OK);
    std::atomic<int32_t> read_status{-1}, poll_status{LUMO_OK};
    std::thread reader([&] {
        uint8_t reply[3];
        uint32_t got = 0;
        read_status = Lumo_Read(handle, reply, 3, &got);
    });
    std::thread poller([&] {
        uint32_t queued = 0, status = 0;
        while (poll_status == LUMO_OK) {
            poll_status = Lumo_CheckRXQueue(handle, &queued, &status);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Lumo_Close(handle), LUMO_OK);
    reader.join();
    poller.join();
    EXPECT_EQ(read_status, LUMO_INVALID_HANDLE);
    EXPECT_EQ(poll_status, LUMO_INVALID_HANDLE);
    // The old handle stays refused, also once a new one is open.
    LUMO_HANDLE old = handle;
    ASSERT_EQ(Lumo_Open(0, &handle), LUMO_OK);
    EXPECT_NE(handle, old);
    uint32_t queued = 0, status = 0;
    EXPECT_EQ(Lumo_CheckRXQueue(old, &queued, &status), LUMO_INVALID_HANDLE);
    EXPECT_EQ(Lumo_Close(old), LUMO_INVALID_HANDLE);
    EXPECT_EQ(Lumo_CheckRXQueue(handle, &queued, &status), LUMO_OK);
}

TEST_F(LumoLink, AWriteThatNeverCompletesTimesOut) {
    usb().set_out_nak(true);
    const uint8_t packet[6] = {0x5C, 1, 2, 3};
    uint32_t n = 99;
    EXPECT_EQ(Lumo_Write(handle, packet, 6, &n), LUMO_TIMEOUT);
    EXPECT_EQ(n, 0u);
    usb().set_out_nak(false);
    EXPECT_TRUE(register_round_trip(0x0A0B0C)) << "the link works again";
}

TEST_F(LumoLink, TheReceiveSideRecoversAfterAFailedTransfer) {
    ASSERT_TRUE(register_round_trip(0x123456));
    // The IN transfer of the next reply fails: that reply is lost and the
    // driver stops receiving.
    usb().fail_next_in_transfer();
    const uint8_t read[6] = {0x1C};
    uint32_t n = 0;
    uint8_t reply[3];
    ASSERT_EQ(Lumo_Write(handle, read, 6, &n), LUMO_OK);
    EXPECT_EQ(Lumo_Read(handle, reply, 3, &n), LUMO_TIMEOUT);
    // Every later exchange works, on the same handle.
    for (uint32_t value : {0x000001u, 0xABCDEFu, 0x7FFFFFu}) {
        EXPECT_TRUE(register_round_trip(value)) << value;
    }
}

TEST_F(LumoLink, TheReceiveSideRecoversAfterAPlugAndPlayStop) {
    ASSERT_TRUE(register_round_trip(0x111111));
    lumo::Bench()->stop_and_start();
    EXPECT_TRUE(register_round_trip(0x222222));
}

} // namespace
