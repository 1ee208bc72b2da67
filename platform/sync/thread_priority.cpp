/*
 * Tries to give the calling thread real-time scheduling, first SCHED_FIFO directly and then
 * through RealtimeKit, at the rank's numeric value. When both fail, it sets the thread's nice
 * value instead and returns false. MakeCurrentThreadOrdinary puts a thread back on SCHED_OTHER
 * with a chosen nice value.
 */
#include "platform/sync/thread_priority.h"

#include "platform/sync/realtime_kit.h"

#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace priority {

namespace {

bool real_time_allowed() {
    const char* allowed = std::getenv("EVK_REALTIME");
    // Unset, or any value other than "0", allows real time; "0" skips both real-time attempts and
    // goes straight to the nice value.
    return allowed == nullptr || std::strcmp(allowed, "0") != 0;
}

} // namespace

bool RaiseCurrentThread(ThreadRank rank) {
    sched_param param{};
    param.sched_priority = static_cast<int>(rank);
    if (real_time_allowed() && pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
        return true;
    }
    // An ordinary user without a real-time limit asks the desktop's
    // RealtimeKit, as audio servers do.
    if (real_time_allowed() && AskRealtimeKit(param.sched_priority)) {
        return true;
    }
    const int nice = rank == ThreadRank::TimeCritical ? -15 : -20;
    // On Linux, a thread id passed here affects only this thread. The result is ignored, since a
    // negative nice value can be refused without privilege.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
    return false;
}

void MakeCurrentThreadOrdinary(int nice) {
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
}

} // namespace priority
