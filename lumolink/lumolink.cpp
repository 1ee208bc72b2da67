// The link library without a USB bus: no board can be attached, so every
// attempt to find or use one reports that cleanly.
#include "lumolink/lumolink.h"

int32_t Lumo_GetNumDevices(uint32_t* count) {
    if (count == nullptr) {
        return LUMO_INVALID_PARAMETER;
    }
    *count = 0;
    return LUMO_DEVICE_NOT_FOUND;
}

int32_t Lumo_GetProductString(int32_t, char*, int32_t) {
    return LUMO_DEVICE_NOT_FOUND;
}

int32_t Lumo_Open(int32_t, LUMO_HANDLE*) {
    return LUMO_DEVICE_NOT_FOUND;
}

int32_t Lumo_SetTimeouts(uint32_t, uint32_t) {
    return LUMO_OK;
}

int32_t Lumo_Write(LUMO_HANDLE, const void*, uint32_t, uint32_t*) {
    return LUMO_INVALID_HANDLE;
}

int32_t Lumo_Read(LUMO_HANDLE, void*, uint32_t, uint32_t*) {
    return LUMO_INVALID_HANDLE;
}

int32_t Lumo_CheckRXQueue(LUMO_HANDLE, uint32_t*, uint32_t*) {
    return LUMO_INVALID_HANDLE;
}

int32_t Lumo_FlushBuffers(LUMO_HANDLE) {
    return LUMO_INVALID_HANDLE;
}

int32_t Lumo_Close(LUMO_HANDLE handle) {
    return handle == nullptr ? LUMO_OK : LUMO_INVALID_HANDLE;
}

const char* Lumo_StatusText(int32_t status) {
    switch (status) {
    case LUMO_OK:
        return "ok";
    case LUMO_INVALID_HANDLE:
        return "invalid handle";
    case LUMO_DEVICE_NOT_FOUND:
        return "device not found";
    case LUMO_DEVICE_NOT_OPENED:
        return "device not opened";
    case LUMO_IO_ERROR:
        return "I/O error";
    case LUMO_TIMEOUT:
        return "time-out";
    case LUMO_INVALID_PARAMETER:
        return "invalid parameter";
    default:
        return "unknown status";
    }
}
