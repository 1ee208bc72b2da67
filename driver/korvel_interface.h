// What user mode knows of lumodrv: the device name, the interface class
// and the device-control codes. Shared by the driver and the USB link
// library.
#pragma once

#include "platform/kernel/kernel_api.h"

// {6B8E4417-5A1C-4C3E-9D21-4B4F5256454C}
constexpr GUID GUID_KORVEL_INTERFACE = {
    0x6B8E4417, 0x5A1C, 0x4C3E, {0x9D, 0x21, 0x4B, 0x4F, 0x52, 0x56, 0x45, 0x4C}};

constexpr const char* KORVEL_USER_PATH = "\\\\.\\KORVEL";

constexpr ULONG IOCTL_KORVEL_READ =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_KORVEL_GET_STATUS =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_KORVEL_FLUSH =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_NEITHER, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_KORVEL_CYCLE_PORT =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x803, METHOD_NEITHER, FILE_ANY_ACCESS);
static_assert(IOCTL_KORVEL_READ == 0x222000 && IOCTL_KORVEL_GET_STATUS == 0x222004 &&
              IOCTL_KORVEL_FLUSH == 0x22200B && IOCTL_KORVEL_CYCLE_PORT == 0x22200F);

// Bits of byte 3 of the status reply.
constexpr UCHAR KORVEL_STATUS_OVERRUN = 0x01;
constexpr UCHAR KORVEL_STATUS_DATA_READY = 0x02;
// The receive side has stopped (a failed IN transfer, a Plug and Play
// stop): it starts again when the device is next opened.
constexpr UCHAR KORVEL_STATUS_RECEIVE_STOPPED = 0x04;

// Largest write, and the size of each receive buffer.
constexpr ULONG KORVEL_BUFFER_SIZE = 4096;
