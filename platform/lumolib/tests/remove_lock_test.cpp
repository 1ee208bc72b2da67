// The remove lock: holders are counted, and removal never misses one.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "platform/kernel/verifier.h"
#include "platform/lumolib/lumolib.h"

namespace {

class RemoveLock : public ::testing::Test {
  protected:
    void SetUp() override {
        kernel::SetVerifierHandler(
            [](const std::string& rule) { ADD_FAILURE() << "verifier: " << rule; });
    }
    void TearDown() override { kernel::SetVerifierHandler(nullptr); }

    GENERIC_REMOVE_LOCK lock{};
    int first = 0, second = 0;
};

TEST_F(RemoveLock, CountsHoldersAndRefusesOnceRemoving) {
    ASSERT_EQ(GenericAcquireRemoveLock(&lock, &first), STATUS_SUCCESS);
    ASSERT_EQ(GenericAcquireRemoveLock(&lock, &second), STATUS_SUCCESS);
    EXPECT_EQ(GenericRemoveLockCount(&lock), 2);
    GenericReleaseRemoveLock(&lock, &first);
    EXPECT_EQ(GenericRemoveLockCount(&lock), 1);

    __atomic_store_n(&lock.removing, 1, __ATOMIC_SEQ_CST);
    EXPECT_EQ(GenericAcquireRemoveLock(&lock, &first), STATUS_DELETE_PENDING);
    EXPECT_EQ(GenericRemoveLockCount(&lock), 1) << "a refused acquire leaves no count behind";
    GenericReleaseRemoveLock(&lock, &second);
    EXPECT_EQ(GenericRemoveLockCount(&lock), 0);
}

TEST_F(RemoveLock, AHolderIsCountedBeforeItIsLetThrough) {
    // Another processor is recording a holder: an acquirer stops at the
    // tags. By then it must already be counted, or a removal starting now
    // would find no holder and go on while the acquirer uses the device.
    __atomic_store_n(&lock.guard, 1, __ATOMIC_SEQ_CST);
    std::atomic<NTSTATUS> result{STATUS_PENDING};
    std::thread acquirer([&] { result = GenericAcquireRemoveLock(&lock, &first); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (GenericRemoveLockCount(&lock) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(GenericRemoveLockCount(&lock), 1) << "a holder on its way in is not counted";
    __atomic_store_n(&lock.removing, 1, __ATOMIC_SEQ_CST); // removal begins
    __atomic_store_n(&lock.guard, 0, __ATOMIC_SEQ_CST);
    acquirer.join();
    if (result == STATUS_SUCCESS) {
        EXPECT_EQ(GenericRemoveLockCount(&lock), 1) << "removal must wait for this holder";
        GenericReleaseRemoveLock(&lock, &first);
    }
    EXPECT_EQ(GenericRemoveLockCount(&lock), 0);
}

} // namespace
