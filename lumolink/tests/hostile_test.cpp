// The link library against careless callers and a board that misbehaves:
// null pointers, forged and stale handles, a board pulled out and put back
// under an open handle, stalled endpoints, power changes.
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

#include "lumolink/lumolink.h"
#include "lumolink/simulated_bench.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/verifier.h"

namespace {

class LumoHostile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { setenv("LUMO_BUS", "sim", 1); }
    void SetUp() override {
        ASSERT_NE(lumo::Bench(), nullptr);
        ASSERT_TRUE(lumo::Bench()->plug());
        ASSERT_EQ(Lumo_Open(0, &handle), LUMO_OK);
        ASSERT_EQ(Lumo_SetTimeouts(300, 200), LUMO_OK);
    }
    void TearDown() override {
        Lumo_Close(handle);
        lumo::Bench()->plug();
    }
    static sim::UsbDevice& usb() { return lumo::Bench()->board().usb(); }
    // The board has nothing more to send, and the transfers it completed
    // have reached the driver (their completions run as DPCs).
    static void settle() {
        ASSERT_TRUE(usb().wait_idle());
        kernel::FlushDpcs();
    }

    bool register_round_trip(LUMO_HANDLE h, uint32_t value) {
        const uint8_t write[6] = {0x5C, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)};
        const uint8_t read[6] = {0x1C};
        uint32_t n = 0;
        uint8_t reply[3] = {};
        if (Lumo_FlushBuffers(h) != LUMO_OK || Lumo_Write(h, write, 6, &n) != LUMO_OK ||
            Lumo_Write(h, read, 6, &n) != LUMO_OK || Lumo_Read(h, reply, 3, &n) != LUMO_OK) {
            return false;
        }
        return (reply[0] | reply[1] << 8 | reply[2] << 16) == static_cast<int>(value);
    }

    LUMO_HANDLE handle = nullptr;
};

TEST_F(LumoHostile, NullPointers) {
    uint32_t n = 0;
    EXPECT_NE(Lumo_Write(handle, nullptr, 6, &n), LUMO_OK);
    EXPECT_NE(Lumo_Read(handle, nullptr, 3, &n), LUMO_OK);
    const uint8_t packet[6] = {0x1C};
    EXPECT_EQ(Lumo_Write(handle, packet, 6, nullptr), LUMO_OK);
    uint8_t reply[3];
    EXPECT_EQ(Lumo_Read(handle, reply, 3, nullptr), LUMO_OK);
    EXPECT_EQ(Lumo_CheckRXQueue(handle, nullptr, nullptr), LUMO_OK);
    EXPECT_TRUE(register_round_trip(handle, 0x010203));
}

TEST_F(LumoHostile, ForgedHandles) {
    uint32_t n = 0, q = 0, s = 0;
    uint8_t buf[8] = {};
    for (uintptr_t forged : {uintptr_t{1}, uintptr_t{0x4417000}, uintptr_t{0x4417008},
                             reinterpret_cast<uintptr_t>(buf), ~uintptr_t{0}}) {
        auto h = reinterpret_cast<LUMO_HANDLE>(forged);
        if (h == handle)
            continue;
        EXPECT_EQ(Lumo_Write(h, buf, 6, &n), LUMO_INVALID_HANDLE);
        EXPECT_EQ(Lumo_Read(h, buf, 3, &n), LUMO_INVALID_HANDLE);
        EXPECT_EQ(Lumo_CheckRXQueue(h, &q, &s), LUMO_INVALID_HANDLE);
        EXPECT_EQ(Lumo_FlushBuffers(h), LUMO_INVALID_HANDLE);
        EXPECT_EQ(Lumo_Close(h), LUMO_INVALID_HANDLE);
    }
    uint32_t n0;
    EXPECT_EQ(Lumo_Write(nullptr, buf, 6, &n0), LUMO_INVALID_HANDLE);
    EXPECT_EQ(Lumo_Read(nullptr, buf, 3, &n0), LUMO_INVALID_HANDLE);
    EXPECT_EQ(Lumo_FlushBuffers(nullptr), LUMO_INVALID_HANDLE);
    EXPECT_NE(Lumo_Open(5, &handle), LUMO_OK);
    EXPECT_NE(Lumo_Open(-1, &handle), LUMO_OK);
    EXPECT_NE(Lumo_GetProductString(0, nullptr, 0), LUMO_OK);
    EXPECT_NE(Lumo_GetProductString(7, reinterpret_cast<char*>(buf), 0), LUMO_OK);
    EXPECT_NE(Lumo_GetNumDevices(nullptr), LUMO_OK);
    EXPECT_TRUE(register_round_trip(handle, 0x010203));
}

TEST_F(LumoHostile, OpenTwice) {
    LUMO_HANDLE second = nullptr;
    EXPECT_NE(Lumo_Open(0, &second), LUMO_OK);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(register_round_trip(handle, 0x010203));
}

TEST_F(LumoHostile, UnplugAndReplugUnderOpenHandle) {
    ASSERT_TRUE(register_round_trip(handle, 0x010203));
    lumo::Bench()->unplug();
    uint32_t q = 0, s = 0, n = 0;
    EXPECT_EQ(Lumo_CheckRXQueue(handle, &q, &s), LUMO_DEVICE_NOT_FOUND);
    const uint8_t packet[6] = {0x1C};
    EXPECT_EQ(Lumo_Write(handle, packet, 6, &n), LUMO_DEVICE_NOT_FOUND);
    ASSERT_TRUE(lumo::Bench()->plug());
    EXPECT_TRUE(register_round_trip(handle, 0x040506));
}

TEST_F(LumoHostile, UnplugMidRead) {
    usb().set_mute(true);
    const uint8_t read[6] = {0x1C};
    uint32_t n = 0;
    ASSERT_EQ(Lumo_Write(handle, read, 6, &n), LUMO_OK);
    std::atomic<int32_t> st{-1};
    std::thread reader([&] {
        uint8_t reply[3];
        uint32_t got;
        st = Lumo_Read(handle, reply, 3, &got);
    });
    // Whether the read is under way or not started yet when the board
    // goes, it ends with the same answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lumo::Bench()->unplug();
    reader.join();
    usb().set_mute(false);
    EXPECT_EQ(st, LUMO_DEVICE_NOT_FOUND);
    ASSERT_TRUE(lumo::Bench()->plug());
    EXPECT_TRUE(register_round_trip(handle, 0x070809));
}

TEST_F(LumoHostile, StallEachEndpoint) {
    for (uint8_t ep : {uint8_t{0x01}, uint8_t{0x81}, uint8_t{0x02}, uint8_t{0x82}}) {
        usb().stall(ep);
        register_round_trip(handle, 0x111111);
        lumo::Bench()->unplug();
        uint32_t q = 0, s = 0;
        EXPECT_EQ(Lumo_CheckRXQueue(handle, &q, &s), LUMO_DEVICE_NOT_FOUND);
        ASSERT_TRUE(lumo::Bench()->plug());
        EXPECT_TRUE(register_round_trip(handle, 0x222222)) << int(ep);
    }
}

// The program sees nothing while the board is out: it was idle.
TEST_F(LumoHostile, UnplugAndReplugWhileIdle) {
    ASSERT_TRUE(register_round_trip(handle, 0x010203));
    lumo::Bench()->unplug();
    ASSERT_TRUE(lumo::Bench()->plug());
    EXPECT_TRUE(register_round_trip(handle, 0x040506));
    // Out and in again, twice before the program looks.
    lumo::Bench()->unplug();
    ASSERT_TRUE(lumo::Bench()->plug());
    lumo::Bench()->unplug();
    uint32_t q = 0, s = 0;
    EXPECT_EQ(Lumo_CheckRXQueue(handle, &q, &s), LUMO_DEVICE_NOT_FOUND);
    ASSERT_TRUE(lumo::Bench()->plug());
    EXPECT_TRUE(register_round_trip(handle, 0x070809));
}

// A write time-out of 0 gives up at once rather than waiting for ever.
TEST_F(LumoHostile, AZeroWriteTimeOutStillEnds) {
    ASSERT_EQ(Lumo_SetTimeouts(300, 0), LUMO_OK);
    usb().set_out_nak(true);
    const uint8_t packet[6] = {0x5C, 1, 2, 3};
    uint32_t n = 0;
    // Waiting for ever, the stand-in would stop the test as a request
    // that never completes.
    EXPECT_EQ(Lumo_Write(handle, packet, 6, &n), LUMO_TIMEOUT);
    usb().set_out_nak(false);
    ASSERT_EQ(Lumo_SetTimeouts(300, 200), LUMO_OK);
    EXPECT_TRUE(register_round_trip(handle, 0x0A0B0C));
}

TEST_F(LumoHostile, PowerDownAndUpDuringUse) {
    ASSERT_TRUE(register_round_trip(handle, 0x010203));
    kernel::Pnp().SetDevicePower(PowerDeviceD3);
    kernel::Pnp().SetDevicePower(PowerDeviceD0);
    EXPECT_TRUE(register_round_trip(handle, 0x040506));
}

TEST_F(LumoHostile, PowerDownAndUpDuringAStream) {
    // Register pair 7/8, 16 samples: two blocks of 60 bytes.
    const uint8_t stream[6] = {0xF8, 0x0E, 0x10, 0, 0, 0};
    uint32_t n = 0;
    ASSERT_EQ(Lumo_FlushBuffers(handle), LUMO_OK);
    ASSERT_EQ(Lumo_Write(handle, stream, 6, &n), LUMO_OK);
    uint8_t block[60];
    ASSERT_EQ(Lumo_Read(handle, block, 60, &n), LUMO_OK);
    kernel::Pnp().SetDevicePower(PowerDeviceD3);
    kernel::Pnp().SetDevicePower(PowerDeviceD0);
    settle();
    EXPECT_TRUE(register_round_trip(handle, 0x0D0E0F));
}

TEST_F(LumoHostile, FaultyReplies) {
    for (int fault = 0; fault < 4; ++fault) {
        switch (fault) {
        case 0:
            usb().garble_next_reply();
            break;
        case 1:
            usb().truncate_next_reply(1);
            break;
        case 2:
            usb().duplicate_next_reply();
            break;
        case 3:
            usb().lose_next_reply();
            break;
        }
        register_round_trip(handle, 0x333333);
        // A duplicate still on its way is not the link's to know about: the
        // next exchange starts once the board has nothing more to send and
        // the host has taken what it sent.
        settle();
        EXPECT_TRUE(register_round_trip(handle, 0x444444)) << fault;
    }
}

// Two test threads pulling the board and putting it back at once (a tool
// and a test, say) while the program uses it: every plug-in succeeds, and
// the bench ends with one device that works.
TEST_F(LumoHostile, UnplugAndReplugFromTwoThreadsDuringUse) {
    std::atomic<bool> stop{false};
    std::atomic<int> refused_plugs{0};
    auto puller = [&] {
        for (int i = 0; i < 20; ++i) {
            lumo::Bench()->unplug();
            if (!lumo::Bench()->plug()) {
                ++refused_plugs;
            }
        }
    };
    std::thread user([&] {
        while (!stop) {
            register_round_trip(handle, 0x123456); // may fail while the board is out
        }
    });
    std::thread a(puller), b(puller);
    a.join();
    b.join();
    stop = true;
    user.join();
    EXPECT_EQ(refused_plugs, 0) << "a board plugged in was refused";
    EXPECT_TRUE(lumo::Bench()->plugged());
    EXPECT_TRUE(register_round_trip(handle, 0x654321));
    EXPECT_TRUE(kernel::Pnp().device_present());
}

} // namespace
