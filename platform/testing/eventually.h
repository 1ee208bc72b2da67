// The tests' one bounded wait for something another thread brings about:
// polls `done` until it holds or `limit` has passed. The limit is generous,
// for a loaded machine, and a wait that runs out is a failure the caller
// reports; never a fixed sleep standing for "it has happened".
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

constexpr std::chrono::milliseconds kEventuallyLimit{20000};

template <typename Condition>
bool eventually(Condition done, std::chrono::milliseconds limit = kEventuallyLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testing_support
