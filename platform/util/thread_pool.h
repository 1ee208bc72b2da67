// A pool of worker threads. The user-interface thread schedules a function
// at a priority and may wait for it while still handling events.
#pragma once

namespace util {

using ThreadFunction = int (*)(void* data);

enum ThreadPriority {
    kPriorityNormal = 0,
    kPriorityTimeCritical = 15,
};

// Gives the calling thread the time-critical priority the pool gives its
// time-critical workers: real-time when the system permits it (true),
// otherwise the highest ordinary priority (false).
bool RaiseCurrentThreadToTimeCritical();

// Error codes; when one is added, give it a text in GetThreadPoolErrorString.
enum ThreadPoolError {
    kPoolOk = 0,
    kPoolInvalidId = -1,
    kPoolStillRunning = -2,
    kPoolTimedOut = -3,
    kPoolNoThread = -4,
};

// Runs function(data) on a worker. *id identifies the run until released.
int ScheduleThreadFunction(ThreadFunction function, void* data, int priority, int* id);

// Waits until the run has finished, handling user-interface events
// meanwhile when process_events is true. timeout_seconds < 0 waits for
// ever; otherwise kPoolTimedOut when the run has not finished in time.
int WaitForThreadFunctionCompletion(int id, bool process_events, double timeout_seconds = -1);

// The function's return value, once it has finished.
int GetThreadFunctionReturnValue(int id, int* value);

// Frees the id of a finished run (kPoolStillRunning otherwise).
int ReleaseThreadFunctionID(int id);

const char* GetThreadPoolErrorString(int error);

// For tests: the next ScheduleThreadFunction fails with kPoolNoThread, as
// it does when the system has no thread to give.
void RefuseNextThreadForTesting();

} // namespace util
