/*
 * Translates libusb's call results and transfer statuses into the bus's UsbStatus values, and
 * libusb's open and claim failures into a sentence for the person at the desk. Both status
 * mappings are plain switches whose default is Error, so any code they do not list is reported as
 * a failed transfer.
 */
#include "platform/usbhost/libusb_status.h"

#include <libusb.h>

namespace usbhost {

using kernel::UsbStatus;

// Appended to the access message; the tests check that it names the udev rule and the install
// script.
const char* const kUdevRuleHint =
    "Install the udev rule that grants access (scripts/install_udev_rule.sh, as root), "
    "then plug the board in again.";

// NOT_FOUND counts as a gone device, as NO_DEVICE does, and BUSY is grouped with bad parameters as
// BadRequest rather than Error.
UsbStatus StatusOfError(int libusb_error) {
    switch (libusb_error) {
    case LIBUSB_SUCCESS:
        return UsbStatus::Ok;
    case LIBUSB_ERROR_PIPE:
        return UsbStatus::Stall;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return UsbStatus::NoDevice;
    case LIBUSB_ERROR_INVALID_PARAM:
    case LIBUSB_ERROR_NOT_SUPPORTED:
    case LIBUSB_ERROR_BUSY:
        return UsbStatus::BadRequest;
    case LIBUSB_ERROR_INTERRUPTED:
        return UsbStatus::Cancelled;
    default: // I/O error, time-out, overflow, no memory, access: the transfer failed
        return UsbStatus::Error;
    }
}

// Unlike StatusOfError, this never yields BadRequest; a completion reports only how the bus ended
// the transfer.
UsbStatus StatusOfTransfer(int transfer_status) {
    switch (transfer_status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return UsbStatus::Ok;
    case LIBUSB_TRANSFER_STALL:
        return UsbStatus::Stall;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return UsbStatus::NoDevice;
    case LIBUSB_TRANSFER_CANCELLED:
        return UsbStatus::Cancelled;
    default: // error, time-out, overflow
        return UsbStatus::Error;
    }
}

// Only BUSY leaves out the node. Any code not listed uses libusb_strerror, so LIBUSB_ERROR_IO at
// /dev/bus/usb/003/007 reads "The board at /dev/bus/usb/003/007 cannot be opened: " followed by
// that text.
std::string OpenProblem(int libusb_error, const std::string& node) {
    switch (libusb_error) {
    case LIBUSB_ERROR_BUSY:
        return "The board is in use by another program.";
    case LIBUSB_ERROR_ACCESS:
        return "No permission to open the board's device node " + node + ". " + kUdevRuleHint;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return "The board at " + node + " went away while it was being opened.";
    default:
        return "The board at " + node + " cannot be opened: " + libusb_strerror(libusb_error) + ".";
    }
}

} // namespace usbhost
