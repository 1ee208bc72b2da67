// The stand-in's checks of the rules a kernel enforces or a driver verifier
// catches. A broken rule is reported through the handler: by default it
// prints the rule and aborts; tests install one that fails the test.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/kernel/wdm.h"

namespace kernel {

using VerifierHandler = std::function<void(const std::string& rule)>;
void SetVerifierHandler(VerifierHandler handler);
// Reports a broken rule.
void VerifierFailure(const std::string& rule);

// Runs f on the thread that stands for dispatch level (DPCs, completion of
// requests by the bus). Returns at once.
void QueueDpc(std::function<void()> f);
// Waits until every queued DPC has run.
void FlushDpcs();

// Pool accounting, per four-character tag ("Wdm ").
size_t PoolAllocationsOutstanding(ULONG tag);
// Every tag with allocations outstanding, and how many.
std::map<ULONG, size_t> PoolOutstanding();
// "'Wdm ' 2, 'Gnrc' 1": what PoolOutstanding holds, for messages.
std::string PoolOutstandingText();
// Unloading a driver or ending a test with pool outstanding is a leak: it
// is reported as a broken rule.
void CheckNoPoolOutstanding(const std::string& when);
// Test hook: the next n allocations succeed, then every one fails, until
// called again with a negative n.
void FailPoolAllocationsAfter(long n);

constexpr ULONG PoolTag(const char (&text)[5]) {
    return static_cast<ULONG>(static_cast<uint8_t>(text[0])) |
           static_cast<ULONG>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<ULONG>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<ULONG>(static_cast<uint8_t>(text[3])) << 24;
}

// What DbgPrint printed (also written to stderr, unless echo is off).
std::string DebugOutput();
void ClearDebugOutput();
// Whether DbgPrint writes to stderr too (on by default); fuzz targets,
// which print on every input, turn it off.
void SetDebugEcho(bool echo);

// Test hook: whether WDM 1.0 is available.
void SetWdmAvailable(bool available);

// The device object registered under a name ("\DosDevices\KORVEL"), or null.
PDEVICE_OBJECT FindNamedDevice(const std::u16string& name);
// The top of the stack that device belongs to.
PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT device);

struct InterfaceEntry {
    GUID guid;
    std::u16string link;
    PDEVICE_OBJECT pdo;
    bool enabled;
};
// Enabled device interfaces of a class.
int CountEnabledInterfaces(const GUID& guid);
// Registered ones, enabled or not (those of devices that still exist).
int CountRegisteredInterfaces(const GUID& guid);

// IoSetCancelRoutine: returns the previous routine.
DRIVER_CANCEL* IoSetCancelRoutine(PIRP irp, DRIVER_CANCEL* routine);
// Whether IoCancelIrp has been called on the request since it was last
// (re)initialised; read under the request's own lock.
bool IrpCancelRequested(PIRP irp);
// Whether this thread holds the cancel spin lock.
bool CancelSpinLockHeld();

// Test hook: runs at the start of every IoReuseIrp, on the caller's thread
// (to step in between a driver's decision to resubmit and the resubmission).
void SetIrpReuseHook(std::function<void(PIRP)> hook);

} // namespace kernel
