// evkboards: lists the EVK4417 boards on the USB bus (matched by USB id,
// EVK_USB_ID or the default 1209:4417): bus and address, ids, the
// strings, and whether this program can open each one.
//
//   evkboards [--hold SECONDS]
//
// --hold keeps the first board that opens claimed for that long (to try
// what another program sees while one holds it).
//
// Exit status: 0 a board can be opened, 1 none is attached, 2 USB cannot
// be used, 3 boards are attached but none can be opened.
#include <libusb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/usbhost/board_id.h"
#include "platform/usbhost/libusb_status.h"

namespace {

std::string text_of(libusb_device_handle* handle, uint8_t index) {
    if (index == 0) {
        return "-";
    }
    unsigned char text[128] = {};
    const int n = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
    return n > 0 ? std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(n)) : "?";
}

} // namespace

int main(int argc, char** argv) {
    int hold_seconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc) {
            hold_seconds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: evkboards [--hold SECONDS]\n");
            return 2;
        }
    }
    std::string id_problem;
    const usbhost::UsbId id = usbhost::BoardIdFromEnvironment(&id_problem);
    if (!id_problem.empty()) {
        std::fprintf(stderr, "evkboards: %s\n", id_problem.c_str());
    }
    libusb_context* context = nullptr;
    if (int result = libusb_init(&context); result != LIBUSB_SUCCESS) {
        std::fprintf(stderr, "evkboards: USB cannot be used: %s\n",
                     libusb_strerror(static_cast<libusb_error>(result)));
        return 2;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    int attached = 0, openable = 0;
    libusb_device_handle* held = nullptr;
    std::printf("Boards with USB id %s:\n", usbhost::FormatUsbId(id).c_str());
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS ||
            d.idVendor != id.vendor || d.idProduct != id.product) {
            continue;
        }
        ++attached;
        char node[32];
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(list[i]),
                      libusb_get_device_address(list[i]));
        std::printf("  bus %03u address %03u  %04x:%04x  %s\n", libusb_get_bus_number(list[i]),
                    libusb_get_device_address(list[i]), d.idVendor, d.idProduct, node);
        libusb_device_handle* handle = nullptr;
        int result = libusb_open(list[i], &handle);
        if (result == LIBUSB_SUCCESS) {
            std::printf("    maker \"%s\", product \"%s\", serial \"%s\"\n",
                        text_of(handle, d.iManufacturer).c_str(),
                        text_of(handle, d.iProduct).c_str(),
                        text_of(handle, d.iSerialNumber).c_str());
            result = libusb_claim_interface(handle, 0);
        }
        if (result == LIBUSB_SUCCESS) {
            ++openable;
            std::printf("    can be opened\n");
            if (hold_seconds > 0 && held == nullptr) {
                held = handle;
                continue;
            }
            libusb_release_interface(handle, 0);
        } else {
            std::printf("    cannot be opened: %s\n", usbhost::OpenProblem(result, node).c_str());
        }
        if (handle != nullptr) {
            libusb_close(handle);
        }
    }
    if (count >= 0) {
        libusb_free_device_list(list, 1);
    }
    if (attached == 0) {
        std::printf("  none attached\n");
    }
    std::fflush(stdout);
    if (held != nullptr) {
        std::this_thread::sleep_for(std::chrono::seconds(hold_seconds));
        libusb_release_interface(held, 0);
        libusb_close(held);
    }
    libusb_exit(context);
    return attached == 0 ? 1 : openable == 0 ? 3 : 0;
}
