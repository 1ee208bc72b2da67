// The libusb device below the stand-in's bus, on its own: real libusb
// against a bare simulated USB device behind emulated usbdevfs ioctls
// (umockdev). What only this layer decides is tried here: the replies it
// reads ahead of the driver, and what becomes of them on a flush and on a
// cancel.
#include <libusb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/usbhost/event_loop.h"
#include "platform/usbhost/libusb_device.h"
#include "sim/usb/usb_device.h"
#include "sim/usbfs/usbfs_board.h"

namespace {

using Clock = std::chrono::steady_clock;
using kernel::UsbStatus;

template <typename Condition> bool wait_until(Condition done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// What the device hands to one IN request.
struct InResult {
    std::mutex lock;
    std::condition_variable arrived;
    int calls = 0;
    UsbStatus status = UsbStatus::Ok;
    std::vector<uint8_t> bytes;

    kernel::UsbDeviceInterface::InDone callback() {
        return [this](UsbStatus s, std::vector<uint8_t> b) {
            std::lock_guard guard(lock);
            ++calls;
            status = s;
            bytes = std::move(b);
            arrived.notify_all();
        };
    }
    bool wait(std::chrono::seconds limit = std::chrono::seconds(5)) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, limit, [this] { return calls > 0; });
    }
};

// One board for the program (the test bed is the process's /sys and /dev,
// made before libusb first looks), opened afresh by each test.
sim::UsbDevice* usb = nullptr;
sim::UsbfsBoard* bus = nullptr;

class LibusbDeviceOnUsbfs : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!sim::UsbfsBoard::Available()) {
            return;
        }
        // The emulated node always polls ready, so the event thread polls
        // without rest here: at real-time priority it would starve the
        // emulation.
        setenv("EVK_REALTIME", "0", 1);
        usb = new sim::UsbDevice;
        bus = new sim::UsbfsBoard(*usb);
        bus->plug();
    }
    void SetUp() override {
        if (!sim::UsbfsBoard::Available()) {
            GTEST_SKIP() << sim::UsbfsBoard::UnavailableReason();
        }
        ASSERT_TRUE(loop.ok()) << loop.problem();
        std::string problem;
        ASSERT_TRUE(wait_until([&] { return open(&problem); }, std::chrono::seconds(5))) << problem;
        std::size_t n = 0;
        ASSERT_EQ(device->control({0x00, 9, 1, 0, 0}, nullptr, &n), UsbStatus::Ok);
    }
    // Opens the board (the one device on the bus), once libusb sees it.
    bool open(std::string* problem) {
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(loop.context(), &list);
        if (count >= 1) {
            device = usbhost::LibusbDevice::Open(loop, list[0], problem);
        }
        if (count >= 0) {
            libusb_free_device_list(list, 1);
        }
        return device != nullptr;
    }
    void TearDown() override {
        device.reset();
        if (usb != nullptr) {
            usb->clear_queue();
        }
    }

    // The board sends a reply, and it waits here, read ahead of any
    // request: the transfer that took it has been handed back (its
    // completion runs on the event thread before any later one, such as
    // that of the next control transfer).
    void reply_read_ahead(std::vector<uint8_t> reply) {
        const uint64_t before = bus->urbs_reaped();
        ASSERT_TRUE(usb->send(std::move(reply)));
        ASSERT_TRUE(
            wait_until([&] { return bus->urbs_reaped() > before; }, std::chrono::seconds(5)));
    }

    usbhost::EventLoop loop;
    std::unique_ptr<usbhost::LibusbDevice> device;
};

// The board drops the replies it holds on a vendor flush; the replies read
// ahead are ones it would still hold on a host that did not read ahead.
TEST_F(LibusbDeviceOnUsbfs, AFlushDropsTheRepliesReadAhead) {
    reply_read_ahead({0x01, 0x02, 0x03});
    std::size_t n = 0;
    ASSERT_EQ(device->control({0x40, sim::UsbDevice::kVendorRequest, 1, 0, 0}, nullptr, &n),
              UsbStatus::Ok);
    ASSERT_TRUE(usb->send({0x0A, 0x0B}));
    InResult in;
    ASSERT_EQ(device->submit_in(sim::UsbDevice::kInEndpoint, 64, in.callback()), UsbStatus::Ok);
    ASSERT_TRUE(in.wait());
    EXPECT_EQ(in.status, UsbStatus::Ok);
    EXPECT_EQ(in.bytes, (std::vector<uint8_t>{0x0A, 0x0B})) << "the reply from before the flush";
}

// A request taken back completes once, as cancelled; a reply read ahead
// meanwhile is not lost with it, but goes to the next request.
TEST_F(LibusbDeviceOnUsbfs, ACancelledRequestLosesNoReply) {
    InResult cancelled;
    ASSERT_EQ(device->submit_in(sim::UsbDevice::kInEndpoint, 64, cancelled.callback()),
              UsbStatus::Ok);
    device->cancel_in();
    ASSERT_TRUE(cancelled.wait());
    EXPECT_EQ(cancelled.status, UsbStatus::Cancelled);
    reply_read_ahead({0x11, 0x22});
    InResult next;
    ASSERT_EQ(device->submit_in(sim::UsbDevice::kInEndpoint, 64, next.callback()), UsbStatus::Ok);
    ASSERT_TRUE(next.wait());
    EXPECT_EQ(next.bytes, (std::vector<uint8_t>{0x11, 0x22}));
    std::lock_guard guard(cancelled.lock);
    EXPECT_EQ(cancelled.calls, 1);
}

// Transfers that do not come back while the device is let go (a slow
// host, or the late news of a pull) end after the device object is gone:
// they must touch nothing of it, and the next device works.
TEST_F(LibusbDeviceOnUsbfs, TransfersEndingAfterTheirDeviceWasFreedTouchNothing) {
    bus->hold_urb_endings();
    usb->disconnect();
    bus->unplug();
    device.reset(); // gives up waiting for them (bounded), and is freed
    bus->release_urb_endings();
    ASSERT_TRUE(wait_until([] { return bus->released_unreaped() == 0; }, std::chrono::seconds(5)));
    loop.flush(); // their completions have run
    usb->connect();
    bus->plug();
    std::string problem;
    ASSERT_TRUE(wait_until([&] { return open(&problem); }, std::chrono::seconds(5))) << problem;
    std::size_t n = 0;
    ASSERT_EQ(device->control({0x00, 9, 1, 0, 0}, nullptr, &n), UsbStatus::Ok);
    ASSERT_TRUE(usb->send({0x33, 0x44}));
    InResult in;
    ASSERT_EQ(device->submit_in(sim::UsbDevice::kInEndpoint, 64, in.callback()), UsbStatus::Ok);
    ASSERT_TRUE(in.wait());
    EXPECT_EQ(in.bytes, (std::vector<uint8_t>{0x33, 0x44}));
}

} // namespace
