/*
 * Turns each UsbStatus into a short text for messages; a value outside the enumerators falls
 * through the switch and gets "?".
 */
#include "platform/kernel/usb_device_interface.h"

namespace kernel {

const char* UsbStatusText(UsbStatus status) {
    switch (status) {
    case UsbStatus::Ok:
        return "ok";
    case UsbStatus::Stall:
        return "endpoint stalled";
    case UsbStatus::Error:
        return "transfer error";
    case UsbStatus::Cancelled:
        return "cancelled";
    case UsbStatus::NoDevice:
        return "device not connected";
    case UsbStatus::BadRequest:
        return "request not supported";
    }
    return "?";
}

} // namespace kernel
