// The USB link library: finds the EVK4417 board and moves bytes to and from
// it. Every operation returns a LumoStatus, LUMO_OK (0) on success.
#pragma once

#include <cstdint>

typedef void* LUMO_HANDLE;

// Statuses. When one is added, give it a text in Lumo_StatusText.
enum LumoStatus : int32_t {
    LUMO_OK = 0,
    LUMO_INVALID_HANDLE = 1,
    LUMO_DEVICE_NOT_FOUND = 2,
    LUMO_DEVICE_NOT_OPENED = 3,
    LUMO_IO_ERROR = 4,
    LUMO_TIMEOUT = 5,
    LUMO_INVALID_PARAMETER = 6,
};

// Number of attached boards; non-zero status when none is attached.
int32_t Lumo_GetNumDevices(uint32_t* count);
// Product string of board `index` into buffer (at least 64 bytes).
int32_t Lumo_GetProductString(int32_t index, char* buffer, int32_t option);
int32_t Lumo_Open(int32_t index, LUMO_HANDLE* handle);
// Read and write time-outs, in milliseconds, of later transfers.
int32_t Lumo_SetTimeouts(uint32_t read_ms, uint32_t write_ms);
int32_t Lumo_Write(LUMO_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written);
// Blocks until count bytes have arrived or the read time-out passes.
int32_t Lumo_Read(LUMO_HANDLE handle, void* buffer, uint32_t count, uint32_t* read);
// *queued: bytes waiting; *status: bit value 2 ready, bit value 1 overrun.
int32_t Lumo_CheckRXQueue(LUMO_HANDLE handle, uint32_t* queued, uint32_t* status);
int32_t Lumo_FlushBuffers(LUMO_HANDLE handle);
// Closing a null handle (nothing opened) succeeds.
int32_t Lumo_Close(LUMO_HANDLE handle);

const char* Lumo_StatusText(int32_t status);
// The bus the library runs on: "simulated" (the simulated bench), "usb" (a
// real board through libusb) or "none".
const char* Lumo_GetBusName();
// Why no board can be used on the real bus (in use by another program, no
// permission on its device node, none attached), into buffer; an empty
// text when a board is there or on the other buses.
int32_t Lumo_GetBusProblem(char* buffer, int32_t size);
