// What stands below the stand-in's USB bus: one USB device, as a host
// controller reaches it. The bus carries the function driver's requests
// (descriptors, select and unconfigure, vendor requests, bulk OUT and IN,
// abort and reset of a pipe) onto this interface; Plug and Play is told of
// the device's arrival and removal with a pointer to it (PnpManager::Plug,
// PnpManager::SurpriseRemove).
//
// Two kinds of device stand here: the simulated board's (sim/usb) and a
// real board reached through libusb (platform/usbhost). Both report the
// same statuses for the same events, so the driver and the link library
// cannot tell them apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kernel {

// When a status is added, give it a text in UsbStatusText and a mapping in
// the bus (bus.cpp) and in every device below it.
enum class UsbStatus {
    Ok,
    Stall,      // the endpoint is halted until its pipe is reset
    Error,      // CRC or bit-stuff error, time-out: the transfer failed
    Cancelled,  // the host took the request back
    NoDevice,   // unplugged
    BadRequest, // a request the device does not understand, or not now
};
const char* UsbStatusText(UsbStatus status);

struct SetupPacket {
    uint8_t request_type; // bit 7 device-to-host, bits 6..5 type, bits 4..0 recipient
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};

class UsbDeviceInterface {
  public:
    virtual ~UsbDeviceInterface() = default;

    // A control transfer on endpoint 0, waited for. For device-to-host
    // requests up to setup.length bytes are written to data; *transferred
    // gets the count. SET_CONFIGURATION with value 0 unconfigures: bulk
    // transfers are refused (BadRequest) until a configuration is set.
    virtual UsbStatus control(const SetupPacket& setup, uint8_t* data,
                              std::size_t* transferred) = 0;

    // An OUT transfer: done() runs once, later, from the device's own
    // completion thread (never from this call), or with Cancelled from
    // cancel_out(). At most one may be outstanding. A status other than Ok
    // means the transfer was refused and done() never runs.
    using OutDone = std::function<void(UsbStatus, std::size_t transferred)>;
    virtual UsbStatus submit_out(uint8_t endpoint, const uint8_t* data, std::size_t length,
                                 OutDone done) = 0;
    // Completes the outstanding OUT transfer, if any, as cancelled.
    virtual void cancel_out() = 0;

    // Asks for the next IN transfer: one reply of the device, at most
    // max_length bytes. done() runs once, later, from the device's own
    // completion thread (never from this call), with the reply or an
    // error, or from cancel_in() in the canceller's thread. At most one
    // request may be outstanding. A status other than Ok means the request
    // was refused and done() never runs.
    using InDone = std::function<void(UsbStatus, std::vector<uint8_t>)>;
    virtual UsbStatus submit_in(uint8_t endpoint, std::size_t max_length, InDone done) = 0;
    // Completes the outstanding IN request, if any, as cancelled.
    virtual void cancel_in() = 0;

    // Clears a halted endpoint (the driver's reset of a pipe after a stall
    // or an error).
    virtual UsbStatus reset_pipe(uint8_t endpoint) = 0;
    // Resets the port: halts cleared, the device kept (the driver's last
    // resort when a pipe reset did not help).
    virtual UsbStatus cycle_port() = 0;
};

} // namespace kernel
