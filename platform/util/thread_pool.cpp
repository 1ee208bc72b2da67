/*
 * Tracks each scheduled run in a map from id to a shared Run record, all under one mutex: the
 * worker stores its result and sets done under that mutex, then wakes waiters through one
 * condition variable. Ids come from a counter starting at 1. Waiting, reading and releasing look
 * the run up by id; release erases it and joins the thread, and is refused while the run is
 * unfinished.
 */
#include "platform/util/thread_pool.h"

#include "platform/sync/thread_priority.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/util/utility.h"

namespace util {

namespace {

// The thread is owned here and joined on release; done and result are read and written only under
// lock.
struct Run {
    std::thread thread;
    bool done = false;
    int result = 0;
};

std::mutex lock;
std::condition_variable finished;
std::map<int, std::shared_ptr<Run>> runs;
int next_id = 1;

void raise_priority(int priority) {
    // Only priorities at or above kPriorityTimeCritical change anything; the raise's result is not
    // checked.
    if (priority >= kPriorityTimeCritical) {
        RaiseCurrentThreadToTimeCritical();
    }
}

// Returns a shared copy so the record stays alive for the caller even if a release erases it
// meanwhile.
std::shared_ptr<Run> find(int id) {
    std::lock_guard guard(lock);
    auto it = runs.find(id);
    return it == runs.end() ? nullptr : it->second;
}

} // namespace

// Time-critical is the highest priority a normal process has, and a thread
// there preempts every ordinary one the moment it wakes: on Linux, the
// lowest real-time priority, where permitted (platform/sync/thread_priority.h).
bool RaiseCurrentThreadToTimeCritical() {
    return priority::RaiseCurrentThread(priority::ThreadRank::TimeCritical);
}

std::atomic<bool> refuse_next_thread{false};

void RefuseNextThreadForTesting() {
    refuse_next_thread = true;
}

int ScheduleThreadFunction(ThreadFunction function, void* data, int priority, int* id) {
    // exchange clears the flag, so each RefuseNextThreadForTesting call refuses exactly one
    // schedule.
    if (refuse_next_thread.exchange(false)) {
        return kPoolNoThread;
    }
    auto run = std::make_shared<Run>();
    int run_id = 0;
    {
        std::lock_guard guard(lock);
        run_id = next_id++;
        runs[run_id] = run;
    }
    try {
        // The lambda holds its own reference to the record, so the worker can store its result
        // even after the id was erased.
        run->thread = std::thread([run, function, data, priority] {
            raise_priority(priority);
            const int result = function(data);
            std::lock_guard guard(lock);
            run->result = result;
            run->done = true;
            finished.notify_all();
        });
    } catch (...) {
        std::lock_guard guard(lock);
        runs.erase(run_id);
        return kPoolNoThread;
    }
    *id = run_id;
    return kPoolOk;
}

int WaitForThreadFunctionCompletion(int id, bool process_events, double timeout_seconds) {
    auto run = find(id);
    if (!run) {
        return kPoolInvalidId;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    std::unique_lock guard(lock);
    while (!run->done) {
        // A negative timeout skips this check and waits until done; a zero timeout returns
        // kPoolTimedOut at once unless the run already finished.
        if (timeout_seconds >= 0 && std::chrono::steady_clock::now() >= deadline) {
            return kPoolTimedOut;
        }
        if (process_events) {
            // The lock is dropped around the pump so the worker can set done meanwhile; the
            // bounded waits make the deadline be rechecked even without a notification.
            guard.unlock();
            PumpEvents();
            guard.lock();
            finished.wait_for(guard, std::chrono::milliseconds(5));
        } else {
            finished.wait_for(guard, std::chrono::milliseconds(50));
        }
    }
    return kPoolOk;
}

int GetThreadFunctionReturnValue(int id, int* value) {
    auto run = find(id);
    if (!run) {
        return kPoolInvalidId;
    }
    std::lock_guard guard(lock);
    if (!run->done) {
        return kPoolStillRunning;
    }
    *value = run->result;
    return kPoolOk;
}

int ReleaseThreadFunctionID(int id) {
    std::shared_ptr<Run> run;
    {
        std::lock_guard guard(lock);
        auto it = runs.find(id);
        if (it == runs.end()) {
            return kPoolInvalidId;
        }
        if (!it->second->done) {
            return kPoolStillRunning;
        }
        run = it->second;
        runs.erase(it);
    }
    // Joined outside the lock, waiting only for the worker's last steps after it set done.
    run->thread.join();
    return kPoolOk;
}

const char* GetThreadPoolErrorString(int error) {
    switch (error) {
    case kPoolOk:
        return "No error.";
    case kPoolInvalidId:
        return "The thread function ID is invalid.";
    case kPoolStillRunning:
        return "The thread function is still running.";
    case kPoolTimedOut:
        return "Timed out waiting for the thread function.";
    case kPoolNoThread:
        return "No thread could be started for the function.";
    // Covers codes that have no text of their own.
    default:
        return "Unknown thread pool error.";
    }
}

} // namespace util
