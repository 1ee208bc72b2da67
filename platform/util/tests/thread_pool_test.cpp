/*
 * Tests the pool's whole life cycle for one run: a time-critical worker that blocks on a flag is
 * scheduled, reported still running, refused release and timed out on a short wait that keeps
 * calling the installed event pump; once freed it yields 42, and its id becomes invalid after one
 * release. A second test checks the date and time string layouts and a project-directory buffer
 * too small to hold any path.
 */
#include <atomic>
#include <gtest/gtest.h>

#include "platform/util/thread_pool.h"
#include "platform/util/utility.h"

namespace {

std::atomic<int> pumped{0};
void count_pump() {
    ++pumped;
}

std::atomic<bool> release_worker{false};
int wait_for_release(void* data) {
    // Polls the flag every millisecond through Delay, so the run stays unfinished until the test
    // sets release_worker.
    while (!release_worker) {
        util::Delay(0.001);
    }
    // With input 21 this returns 21 * 2 = 42, the value checked after completion.
    return *static_cast<int*>(data) * 2;
}

TEST(ThreadPool, RunsTheFunctionAndHandlesEventsWhileWaiting) {
    util::SetEventPump(count_pump);
    release_worker = false;
    int input = 21;
    int id = 0;
    ASSERT_EQ(
        util::ScheduleThreadFunction(wait_for_release, &input, util::kPriorityTimeCritical, &id),
        util::kPoolOk);
    int value = 0;
    EXPECT_EQ(util::GetThreadFunctionReturnValue(id, &value), util::kPoolStillRunning);
    // A running run is refused release and keeps its id, so the later wait and read still find it.
    EXPECT_EQ(util::ReleaseThreadFunctionID(id), util::kPoolStillRunning);
    // Waiting with events for 0.05 s loops in rounds of about 5 ms, each calling PumpEvents, so
    // count_pump has run before the timeout.
    EXPECT_EQ(util::WaitForThreadFunctionCompletion(id, true, 0.05), util::kPoolTimedOut);
    EXPECT_GT(pumped.load(), 0);
    release_worker = true;
    ASSERT_EQ(util::WaitForThreadFunctionCompletion(id, true), util::kPoolOk);
    ASSERT_EQ(util::GetThreadFunctionReturnValue(id, &value), util::kPoolOk);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(util::ReleaseThreadFunctionID(id), util::kPoolOk);
    // The first release erased the id, so a second one and any later wait find nothing.
    EXPECT_EQ(util::ReleaseThreadFunctionID(id), util::kPoolInvalidId);
    EXPECT_EQ(util::WaitForThreadFunctionCompletion(id, false), util::kPoolInvalidId);
    EXPECT_STREQ(util::GetThreadPoolErrorString(util::kPoolInvalidId),
                 "The thread function ID is invalid.");
    // Clears the pump so later tests do not call count_pump.
    util::SetEventPump(nullptr);
}

TEST(Utility, DateAndTimeStrings) {
    const std::string date = util::DateStr();
    const std::string time = util::TimeStr();
    // "MM-DD-YYYY" is ten characters, with dashes at positions 2 and 5.
    ASSERT_EQ(date.size(), 10u);
    EXPECT_EQ(date[2], '-');
    EXPECT_EQ(date[5], '-');
    ASSERT_EQ(time.size(), 8u);
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
    char dir[8];
    EXPECT_EQ(util::GetProjectDir(dir, 1), -1); // does not fit
}

} // namespace
