#include "platform/usbhost/libusb_status.h"

#include <gtest/gtest.h>
#include <libusb.h>

namespace usbhost {
namespace {

using kernel::UsbStatus;

// The driver and the link library tell a stall (reset the pipe), a failed
// transfer (try again), a gone board (let the handle go) and a cancel
// apart: each libusb outcome must land on the status the simulated bench
// gives for the same event.
TEST(LibusbStatus, TransferOutcomesMapOntoTheBusStatuses) {
    struct Case {
        int status;
        UsbStatus expected;
    } cases[] = {
        {LIBUSB_TRANSFER_COMPLETED, UsbStatus::Ok},
        {LIBUSB_TRANSFER_STALL, UsbStatus::Stall},
        {LIBUSB_TRANSFER_NO_DEVICE, UsbStatus::NoDevice},
        {LIBUSB_TRANSFER_CANCELLED, UsbStatus::Cancelled},
        {LIBUSB_TRANSFER_ERROR, UsbStatus::Error},
        {LIBUSB_TRANSFER_TIMED_OUT, UsbStatus::Error},
        {LIBUSB_TRANSFER_OVERFLOW, UsbStatus::Error},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusOfTransfer(c.status), c.expected) << c.status;
    }
}

TEST(LibusbStatus, CallErrorsMapOntoTheBusStatuses) {
    struct Case {
        int error;
        UsbStatus expected;
    } cases[] = {
        {LIBUSB_SUCCESS, UsbStatus::Ok},
        {LIBUSB_ERROR_PIPE, UsbStatus::Stall},
        {LIBUSB_ERROR_NO_DEVICE, UsbStatus::NoDevice},
        {LIBUSB_ERROR_NOT_FOUND, UsbStatus::NoDevice},
        {LIBUSB_ERROR_TIMEOUT, UsbStatus::Error},
        {LIBUSB_ERROR_IO, UsbStatus::Error},
        {LIBUSB_ERROR_OVERFLOW, UsbStatus::Error},
        {LIBUSB_ERROR_INVALID_PARAM, UsbStatus::BadRequest},
        {LIBUSB_ERROR_NOT_SUPPORTED, UsbStatus::BadRequest},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusOfError(c.error), c.expected) << libusb_error_name(c.error);
    }
}

TEST(LibusbStatus, OpenProblemsTellThePersonWhatToDo) {
    const std::string node = "/dev/bus/usb/003/007";
    EXPECT_EQ(OpenProblem(LIBUSB_ERROR_BUSY, node), "The board is in use by another program.");
    const std::string access = OpenProblem(LIBUSB_ERROR_ACCESS, node);
    EXPECT_NE(access.find(node), std::string::npos) << access;
    EXPECT_NE(access.find("udev rule"), std::string::npos) << access;
    EXPECT_NE(access.find("scripts/install_udev_rule.sh"), std::string::npos) << access;
    EXPECT_NE(OpenProblem(LIBUSB_ERROR_NO_DEVICE, node).find("went away"), std::string::npos);
    EXPECT_NE(OpenProblem(LIBUSB_ERROR_IO, node).find(node), std::string::npos);
}

} // namespace
} // namespace usbhost
