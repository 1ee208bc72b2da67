// The simulated board's USB device on an emulated Linux USB bus: a umockdev
// test bed gives it a sysfs entry and a device node, and answers the
// usbdevfs ioctls that libusb issues on that node (submit, reap and
// discard of URBs, claim and release, clear halt, reset) from the
// simulated device. So real libusb, and everything above it, runs its real
// code path against the simulated board, without hardware.
//
// The process must run under umockdev's preload library
// (umockdev-wrapper, or LD_PRELOAD=libumockdev-preload.so.0), and the board
// must be made before libusb starts: the test bed is the process's /sys and
// /dev from then on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "sim/usb/descriptors.h"

namespace sim {

class UsbDevice;

class UsbfsBoard {
  public:
    // Whether this process runs under the preload (false: the tests that
    // need it are skipped, with UnavailableReason()).
    static bool Available();
    static std::string UnavailableReason();

    // The device sits at bus 1, address `address`, and reports the
    // layout's descriptors (as its simulated device does). Not plugged in
    // yet. Boards of one process share one test bed.
    explicit UsbfsBoard(UsbDevice& usb, int address = 2, UsbLayout layout = UsbLayout::Board);
    ~UsbfsBoard();
    UsbfsBoard(const UsbfsBoard&) = delete;
    UsbfsBoard& operator=(const UsbfsBoard&) = delete;

    // The board appears on the bus: its sysfs entry, its node, and an
    // "add" event for hot-plug listeners.
    void plug();
    // The board is back on the bus, but no event says so yet (another
    // program may take it first); announce() sends the event.
    void plug_quietly();
    void announce();
    // The board is pulled out: every URB in flight ends with ENODEV, every
    // later ioctl fails with ENODEV, and a "remove" event goes out. The
    // caller disconnects the simulated device itself, as a pull would.
    void unplug();
    // The same, but the "remove" event is lost: only the program's own
    // requests can find the board gone.
    void unplug_quietly();

    // A slow host: the URBs that the programs with the node open now have
    // in flight end (when they end) only once release_urb_endings() is
    // called, so that the news of a pull reaches a program after what
    // came later (the hot-plug events of a board put back). Call before
    // unplug().
    void hold_urb_endings();
    void release_urb_endings();
    // URBs released and not yet reaped.
    std::size_t released_unreaped() const;

    // "/dev/bus/usb/001/002", as the program sees it.
    std::string node() const;
    // Changes the node's permission bits, as a missing udev rule leaves
    // them (root:root 0664 on most systems, here what the test asks).
    void set_node_mode(mode_t mode);
    // The node's path in the test bed.
    std::string node_in_test_bed() const;
    // Lets processes of other users into the test bed (its folders and its
    // event and ioctl sockets), so that a test can run a program as an
    // ordinary user and see what that user sees; the node's own
    // permission bits still decide who may open it.
    void open_test_bed_to_all_users();
    // URBs submitted so far (for tests that check the read-ahead), and
    // reaped so far (handed back to the program).
    uint64_t urbs_submitted() const;
    uint64_t urbs_reaped() const;
    // Whether an OUT URB is at the device, not yet taken.
    bool out_pending() const;

  private:
    bool unplug_quietly_if_present();
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace sim
