// A USB device for Plug and Play tests whose fake function drivers never
// reach the bus: it has no descriptors (every control request stalls) and
// refuses every transfer.
#pragma once

#include "platform/kernel/usb_device_interface.h"

namespace kernel::testing {

class SilentUsbDevice final : public UsbDeviceInterface {
  public:
    UsbStatus control(const SetupPacket&, uint8_t*, std::size_t* transferred) override {
        *transferred = 0;
        return UsbStatus::Stall;
    }
    UsbStatus submit_out(uint8_t, const uint8_t*, std::size_t, OutDone) override {
        return UsbStatus::BadRequest;
    }
    void cancel_out() override {}
    UsbStatus submit_in(uint8_t, std::size_t, InDone) override { return UsbStatus::BadRequest; }
    void cancel_in() override {}
    UsbStatus reset_pipe(uint8_t) override { return UsbStatus::BadRequest; }
    UsbStatus cycle_port() override { return UsbStatus::BadRequest; }
};

} // namespace kernel::testing
