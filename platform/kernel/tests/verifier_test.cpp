// The stand-in's verifier: small fake drivers that each break one rule,
// and well-behaved ones that must pass without a report.
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/pnp.h"
#include "platform/kernel/verifier.h"

namespace {

// Shared by every test in this file and guarded by reports_lock; Record appends one verifier
// report under the lock, and Reports hands back a copy taken under it.
std::mutex reports_lock;
std::vector<std::string> reports;

void Record(const std::string& rule) {
    std::lock_guard guard(reports_lock);
    reports.push_back(rule);
}

std::vector<std::string> Reports() {
    std::lock_guard guard(reports_lock);
    return reports;
}

// Completes the request from a queued DPC rather than inside the dispatch routine, so the routine
// has already returned its status by the time completion runs; the pending rules checked below
// depend on that order.
void CompleteLater(PIRP irp, NTSTATUS status) {
    kernel::QueueDpc([irp, status] {
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    });
}

// ---- dispatch routines, good and bad ----

NTSTATUS CompletesAndReturnsItsStatus(PDEVICE_OBJECT, PIRP irp) {
    // The plain correct case: complete with a status, then return that same status.
    irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_PARAMETER;
}

// The correct pending pattern: mark pending, let the DPC complete the request, and return
// STATUS_PENDING.
NTSTATUS MarksPendingAndReturnsPending(PDEVICE_OBJECT, PIRP irp) {
    IoMarkIrpPending(irp);
    CompleteLater(irp, STATUS_SUCCESS);
    return STATUS_PENDING;
}

// Returns STATUS_PENDING without IoMarkIrpPending, so the verifier must report the unmarked
// pending.
NTSTATUS ReturnsPendingUnmarked(PDEVICE_OBJECT, PIRP irp) {
    CompleteLater(irp, STATUS_SUCCESS);
    return STATUS_PENDING;
}

// Marks the request pending but returns STATUS_SUCCESS, the reverse mismatch.
NTSTATUS MarksPendingButReturnsSuccess(PDEVICE_OBJECT, PIRP irp) {
    IoMarkIrpPending(irp);
    CompleteLater(irp, STATUS_SUCCESS);
    return STATUS_SUCCESS;
}

// Completes with one status and returns another; the expected report names both values.
NTSTATUS ReturnsAnotherStatusThanItCompleted(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

void NeverCalled(PDEVICE_OBJECT, PIRP) {}

// Leaves a cancel routine on the request when completing it.
NTSTATUS CompletesWithCancelRoutineSet(PDEVICE_OBJECT, PIRP irp) {
    kernel::IoSetCancelRoutine(irp, NeverCalled);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// Cancel routines: entered at DISPATCH_LEVEL holding the cancel spin lock.
void ReleasesAndCompletes(PDEVICE_OBJECT, PIRP irp) {
    // Checks the entry conditions of a cancel routine, then releases the lock to irp->CancelIrql,
    // the IRQL saved when the lock was taken, before completing the request as cancelled.
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    EXPECT_TRUE(kernel::CancelSpinLockHeld());
    IoReleaseCancelSpinLock(irp->CancelIrql);
    irp->IoStatus.Status = STATUS_CANCELLED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Returns without releasing the cancel spin lock, so the verifier reports the held lock.
void KeepsTheCancelLock(PDEVICE_OBJECT, PIRP) {}

// Releases to DISPATCH_LEVEL rather than irp->CancelIrql, so the IRQL after return differs from
// the caller's.
void ReleasesToTheWrongIrql(PDEVICE_OBJECT, PIRP) {
    IoReleaseCancelSpinLock(DISPATCH_LEVEL);
}

// Read by PendsCancellably, whose dispatch signature cannot carry the case; the test sets it
// before each call.
DRIVER_CANCEL* cancel_routine = nullptr;

// Leaves the request pending with the case's cancel routine and never completes it itself; the
// test then cancels it.
NTSTATUS PendsCancellably(PDEVICE_OBJECT, PIRP irp) {
    IoMarkIrpPending(irp);
    kernel::IoSetCancelRoutine(irp, cancel_routine);
    return STATUS_PENDING;
}

// One parameter of the FakeDriver suite: the dispatch routine under test, an optional cancel
// routine, and the text expected in the single report.
struct Case {
    const char* name;
    DRIVER_DISPATCH* dispatch;
    DRIVER_CANCEL* cancel; // non-null: the request is cancelled with this routine
    const char* report;    // what the verifier says; null: nothing
};

// gtest prints a parameter through this, so a failing case is named rather than dumped as raw
// bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class FakeDriver : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        // Cleared per case because reports is shared by every test in the file.
        reports.clear();
        kernel::SetVerifierHandler(Record);
        // Each case installs its own dispatch routine for device-control requests, matching the
        // major function set on the request in the test.
        driver_.MajorFunction[IRP_MJ_DEVICE_CONTROL] = GetParam().dispatch;
        ASSERT_EQ(IoCreateDevice(&driver_, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device_),
                  STATUS_SUCCESS);
    }
    void TearDown() override {
        IoDeleteDevice(device_);
        kernel::SetVerifierHandler(nullptr);
    }

    DRIVER_OBJECT driver_{};
    PDEVICE_OBJECT device_ = nullptr;
};

// Sends one device-control request to the case's dispatch routine, cancels it when the case has a
// cancel routine, drains the DPCs and then checks the reports.
TEST_P(FakeDriver, IsReportedForTheRuleItBreaks) {
    const Case& c = GetParam();
    cancel_routine = c.cancel;
    PIRP irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    const NTSTATUS returned = IoCallDriver(device_, irp);
    if (c.cancel != nullptr) {
        EXPECT_EQ(returned, STATUS_PENDING);
        // IoCancelIrp returns TRUE only when a cancel routine was set and called, which
        // PendsCancellably guarantees here.
        EXPECT_TRUE(IoCancelIrp(irp));
        // Only ReleasesAndCompletes completes the request; for the other cancel routines the test
        // completes it, so the request is finished before it is freed.
        if (c.cancel != ReleasesAndCompletes) {
            irp->IoStatus.Status = STATUS_CANCELLED;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
        }
    }
    // Runs the completions queued by CompleteLater before IoFreeIrp; those DPCs hold the request
    // pointer, and their checks must have reported before Reports is read.
    kernel::FlushDpcs();
    IoFreeIrp(irp);
    const std::vector<std::string> seen = Reports();
    if (c.report == nullptr) {
        // gtest evaluates the streamed message only when the check fails, so seen.front() is
        // reached only when seen is not empty.
        EXPECT_TRUE(seen.empty()) << seen.front();
        return;
    }
    ASSERT_EQ(seen.size(), 1u);
    // The expected text only has to appear within the report, not match all of it.
    EXPECT_NE(seen[0].find(c.report), std::string::npos) << seen[0];
}

// The last argument names each instantiation after Case::name, so every name must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, FakeDriver,
    ::testing::Values(
        Case{"CompletesAndReturnsItsStatus", CompletesAndReturnsItsStatus, nullptr, nullptr},
        Case{"MarksPendingAndReturnsPending", MarksPendingAndReturnsPending, nullptr, nullptr},
        Case{"CancelRoutineReleasesAndCompletes", PendsCancellably, ReleasesAndCompletes, nullptr},
        Case{"ReturnsPendingUnmarked", ReturnsPendingUnmarked, nullptr,
             "returned STATUS_PENDING without marking the request pending"},
        Case{"MarksPendingButReturnsSuccess", MarksPendingButReturnsSuccess, nullptr,
             "marked the request pending but returned 0x00000000"},
        Case{"ReturnsAnotherStatusThanItCompleted", ReturnsAnotherStatusThanItCompleted, nullptr,
             "returned 0x00000000 for a request it completed with 0xC0000001"},
        Case{"CompletesWithCancelRoutineSet", CompletesWithCancelRoutineSet, nullptr,
             "completed with its cancel routine still set"},
        Case{"CancelRoutineKeepsTheCancelLock", PendsCancellably, KeepsTheCancelLock,
             "a cancel routine returned holding the cancel spin lock"},
        Case{"CancelRoutineReleasesToTheWrongIrql", PendsCancellably, ReleasesToTheWrongIrql,
             "a cancel routine returned at IRQL 2, not at its caller's 0"}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

// ---- pool ----

PVOID leaked = nullptr;
// Both fake drivers allocate under this tag, which the leak report quotes.
constexpr ULONG kFakeTag = kernel::PoolTag("Fake");

void UnloadsWithoutFreeing(PDRIVER_OBJECT) {}

// Allocates one block and installs an unload routine that leaves it allocated.
NTSTATUS LeakyEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    leaked = ExAllocatePoolWithTag(NonPagedPool, 16, kFakeTag);
    driver->DriverUnload = UnloadsWithoutFreeing;
    return STATUS_SUCCESS;
}

// Frees the block TidyEntry allocated, so unloading leaves nothing under the tag.
void FreesOnUnload(PDRIVER_OBJECT) {
    ExFreePool(leaked);
    leaked = nullptr;
}

NTSTATUS TidyEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    leaked = ExAllocatePoolWithTag(PagedPool, 16, kFakeTag);
    driver->DriverUnload = FreesOnUnload;
    return STATUS_SUCCESS;
}

// The tidy driver must unload without a report; the leaky one must produce exactly one, quoting
// the tag and a count of 1 that matches its single allocation.
TEST(PoolAtUnload, AnyTagLeftOutstandingIsReported) {
    reports.clear();
    kernel::SetVerifierHandler(Record);
    ASSERT_EQ(kernel::Pnp().LoadDriver(TidyEntry), STATUS_SUCCESS);
    kernel::Pnp().UnloadDriver();
    EXPECT_TRUE(Reports().empty());

    ASSERT_EQ(kernel::Pnp().LoadDriver(LeakyEntry), STATUS_SUCCESS);
    kernel::Pnp().UnloadDriver();
    const std::vector<std::string> seen = Reports();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "pool leaked when the driver was unloaded: 'Fake' 1");
    // The test frees the leaked block itself so the pool is balanced again before the next test
    // runs.
    ExFreePool(leaked);
    EXPECT_EQ(kernel::PoolOutstandingText(), "");
    kernel::SetVerifierHandler(nullptr);
}

} // namespace
