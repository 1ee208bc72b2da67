// The kernel and USB bus interfaces lumodrv and its support library are
// written against: the Windows kernel's own headers when the driver is
// built as a real kernel-mode driver (LUMODRV_WINDOWS_KERNEL), the
// user-mode stand-in otherwise. Code written against this header compiles
// on both.
#pragma once

#if defined(LUMODRV_WINDOWS_KERNEL)

// mingw-w64's wdm.h defines these two itself; its intrinsics header must
// not declare them a second time (a C++ compile refuses the pair).
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset
#include <ntddk.h>
// usbdlib.h declares the USBD_ routines without C linkage of its own.
extern "C" {
#include <usbdrivr.h>
}

// The Windows headers name these structures by their tags only.
using URB_BULK_OR_INTERRUPT_TRANSFER = struct _URB_BULK_OR_INTERRUPT_TRANSFER;
using URB_CONTROL_DESCRIPTOR_REQUEST = struct _URB_CONTROL_DESCRIPTOR_REQUEST;
using URB_CONTROL_VENDOR_OR_CLASS_REQUEST = struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST;
using URB_SELECT_CONFIGURATION = struct _URB_SELECT_CONFIGURATION;
using URB_PIPE_REQUEST = struct _URB_PIPE_REQUEST;

// A wide string literal: WCHAR is wchar_t (16 bits) on Windows.
#define KERNEL_TEXT(text) L##text

#else

#include "platform/kernel/usb.h"

// A wide string literal: WCHAR is char16_t in the stand-in.
#define KERNEL_TEXT(text) u##text

#endif
