#include "platform/sync/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace priority {

bool RaiseCurrentThread(ThreadRank rank) {
    sched_param param{};
    param.sched_priority = static_cast<int>(rank);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
        return true;
    }
    const int nice = rank == ThreadRank::TimeCritical ? -15 : -20;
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
