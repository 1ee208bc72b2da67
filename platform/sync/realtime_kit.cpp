#include "platform/sync/realtime_kit.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#ifdef EVK_HAVE_SD_BUS
#include <systemd/sd-bus.h>
#endif

namespace priority {

namespace {

// RealtimeKit's own default ceiling for the CPU time a real-time thread
// may take without blocking; it refuses processes whose limit is higher.
constexpr rlim_t kRtTimeMicroseconds = 200000;
// A bus that does not answer must not hold a thread's start for long.
constexpr uint64_t kCallTimeoutMicroseconds = 500000;

std::atomic<bool> kit_missing{false};

} // namespace

bool AskRealtimeKit(int rank_priority) {
#ifdef EVK_HAVE_SD_BUS
    if (kit_missing) {
        return false;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0 || limit.rlim_max > kRtTimeMicroseconds) {
        limit.rlim_cur = limit.rlim_max = kRtTimeMicroseconds;
        if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
            return false;
        }
    }
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        kit_missing = true;
        return false;
    }
    sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
    sd_bus_error error{}; // what SD_BUS_ERROR_NULL spells in C
    const auto thread = static_cast<uint64_t>(syscall(SYS_gettid));
    const int result =
        sd_bus_call_method(bus, "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                           "org.freedesktop.RealtimeKit1", "MakeThreadRealtime", &error, nullptr,
                           "tu", thread, static_cast<uint32_t>(rank_priority));
    if (result < 0 && (sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                       sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER))) {
        kit_missing = true;
    }
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return result >= 0;
#else
    (void)rank_priority;
    return false;
#endif
}

} // namespace priority
