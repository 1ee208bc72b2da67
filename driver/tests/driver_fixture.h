// A loaded driver, a simulated board plugged in, and the verifier wired to
// fail the test that breaks a rule.
#pragma once

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "platform/kernel/bus.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/user_face.h"
#include "platform/kernel/verifier.h"
#include "platform/testing/eventually.h"
#include "platform/testing/trace_recorder.h"
#include "sim/board.h"

// Base fixture for the driver tests: each test gets a simulated board, a loaded driver and the
// board plugged in, with verifier breaches reported as test failures. SetUpBoard does this setup
// for any layout and pacing, and derived fixtures call it from their own SetUp. TearDown closes
// the handle, removes the device, unloads the driver and runs pending DPCs, then fails the test if
// any pool is still allocated. The helpers wrap user-mode calls on the single handle in file, and
// a few read the device extension directly to see what the driver holds.
class DriverFixture : public ::testing::Test {
  protected:
    void SetUp() override { SetUpBoard(sim::UsbLayout::Board, /*unpaced=*/false); }

    void SetUpBoard(sim::UsbLayout layout, bool unpaced) {
        // A rule broken anywhere in the test becomes a non-fatal failure that names the rule.
        kernel::SetVerifierHandler(
            [](const std::string& rule) { ADD_FAILURE() << "verifier: " << rule; });
        // Cleared so that log searches see only this test's lines.
        kernel::ClearDebugOutput();
        sim::BoardOptions options = sim::BoardOptions::FromEnvironment();
        // Environment options are read first and then overridden, so the test fixes the time
        // scale, pacing and layout.
        options.time_scale = 20.0;
        options.unpaced = unpaced;
        options.layout = layout;
        board = std::make_unique<sim::SimBoard>(options);
        // Bus traffic is recorded here for trace_count.
        board->usb().on_trace = trace.hook();
        // A failed ASSERT returns only from SetUpBoard, and plugged then keeps its
        // STATUS_UNSUCCESSFUL default.
        ASSERT_EQ(kernel::Pnp().LoadDriver(DriverEntry), STATUS_SUCCESS);
        // The plug status is kept rather than asserted, so tests of refused starts can check it.
        plugged = kernel::Pnp().Plug(&board->usb());
    }

    void TearDown() override {
        // The handle is closed first, so the close path runs before removal.
        if (file != nullptr) {
            kernel::user::CloseHandle(file);
            file = nullptr;
        }
        if (kernel::Pnp().device_present()) {
            kernel::Pnp().Remove();
        }
        kernel::Pnp().UnloadDriver();
        // Completions still queued as DPCs run before the pool check, so memory they free counts
        // as freed.
        kernel::FlushDpcs();
        EXPECT_EQ(kernel::PoolOutstandingText(), "") << "pool leaked, by tag";
        // The trace hook is detached before the board it belongs to is destroyed.
        board->usb().on_trace = nullptr;
        board.reset();
        // The global kernel hooks go back to their defaults before the next test.
        kernel::SetIrpReuseHook(nullptr);
        kernel::SetCancelCompletion(kernel::CancelCompletion::Random);
        kernel::SetVerifierHandler(nullptr);
    }

    // Lets the board's replies reach the driver: the bus delivers them a
    // frame after they are sent, and the driver's completions run as DPCs.
    void deliver() {
        // At most 100 rounds. Each round waits for the bus to go idle and runs the DPCs, which may
        // queue a new transfer such as the next poll. It stops once a zero-wait idle check shows
        // that nothing new was sent.
        for (int i = 0; i < 100; ++i) {
            board->usb().wait_idle();
            kernel::FlushDpcs();
            if (board->usb().wait_idle(std::chrono::milliseconds(0))) {
                return;
            }
        }
    }

    kernel::user::File* open(NTSTATUS* status = nullptr) {
        NTSTATUS s = STATUS_SUCCESS;
        // A refused open returns null; its status reaches the caller only if asked for.
        kernel::user::File* f = kernel::user::CreateFile(KORVEL_USER_PATH, &s);
        if (status != nullptr) {
            *status = s;
        }
        return f;
    }

    NTSTATUS write(const std::vector<uint8_t>& bytes, ULONG* written = nullptr) {
        ULONG n = 0;
        const NTSTATUS s =
            kernel::user::WriteFile(file, bytes.data(), static_cast<ULONG>(bytes.size()), &n);
        if (written != nullptr) {
            *written = n;
        }
        return s;
    }

    std::vector<uint8_t> read(ULONG length, NTSTATUS* status = nullptr) {
        std::vector<uint8_t> out(length);
        ULONG n = 0;
        const NTSTATUS s = kernel::user::DeviceIoControl(file, IOCTL_KORVEL_READ, nullptr, 0,
                                                         out.data(), length, &n);
        if (status != nullptr) {
            *status = s;
        }
        // The vector shrinks to the bytes returned, so no data gives an empty vector.
        out.resize(n);
        return out;
    }

    std::vector<uint8_t> status_bytes() {
        // Prefilled with 0xEE so that bytes the driver did not write stand out.
        std::vector<uint8_t> out(4, 0xEE);
        ULONG n = 0;
        EXPECT_EQ(kernel::user::DeviceIoControl(file, IOCTL_KORVEL_GET_STATUS, nullptr, 0,
                                                out.data(), 4, &n),
                  STATUS_SUCCESS);
        EXPECT_EQ(n, 4u);
        return out;
    }

    // Waits (bounded) until the status reply says `ready` bytes are waiting.
    bool wait_for_data(int ready_bytes, double seconds = 2.0) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            auto s = status_bytes();
            // Bytes 0 and 1 are the waiting count, big-endian (300 is 0x01 0x2C), and byte 3
            // carries the flags.
            if ((s[0] << 8 | s[1]) >= ready_bytes && (s[3] & KORVEL_STATUS_DATA_READY)) {
                return true;
            }
            // Polls every 2 ms until the deadline passes.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // The plugged board's device extension.
    static DEVICE_EXTENSION* extension() { return Extension(kernel::Pnp().function_device()); }

    // Bytes of the block the driver holds behind the one being read.
    static ULONG bytes_held_behind() {
        DEVICE_EXTENSION* pdx = extension();
        KIRQL irql;
        // BufferLock is held so that the two fields are read together, consistent with other code
        // that takes the same lock.
        KeAcquireSpinLock(&pdx->BufferLock, &irql);
        // Once the block has been handed over, nothing counts as held behind.
        const ULONG n = pdx->RxHandedOver ? 0 : pdx->RxCount;
        KeReleaseSpinLock(&pdx->BufferLock, irql);
        return n;
    }

    // Holders of the remove lock: 1 while the IN transfer is with the bus.
    static LONG remove_lock_holders() { return GenericRemoveLockCount(&extension()->RemoveLock); }

    int trace_count(const std::string& text) { return trace.count(text); }

    // Owned here and replaced by each SetUpBoard call.
    std::unique_ptr<sim::SimBoard> board;
    // Stays STATUS_UNSUCCESSFUL until a plug runs.
    NTSTATUS plugged = STATUS_UNSUCCESSFUL;
    // Null when no handle is open; TearDown closes any handle left open.
    kernel::user::File* file = nullptr;
    testing_support::TraceRecorder trace;
};
