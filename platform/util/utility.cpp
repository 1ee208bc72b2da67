/*
 * Keeps process-wide hooks in file-scope variables: the event pump, delay scale and observer, and
 * a flag that makes GetProjectDir fail. Setters replace them, and Delay, PumpEvents and
 * GetProjectDir read them on every call.
 */
#include "platform/util/utility.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace util {

namespace {
void (*event_pump)() = nullptr;
bool project_dir_fails = false;
double delay_scale = 1.0;
void (*delay_observer)(double) = nullptr;
} // namespace

void Delay(double seconds) {
    if (delay_observer != nullptr) {
        // The observer sees the unscaled request, even when the scale or the delay is zero.
        delay_observer(seconds);
    }
    if (seconds > 0 && delay_scale > 0) {
        // A 2 s delay at scale 0.01 sleeps 20 ms.
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds * delay_scale));
    }
}

void SetDelayScale(double scale) {
    delay_scale = scale;
}

void SetDelayObserver(void (*observer)(double seconds)) {
    delay_observer = observer;
}

namespace {

std::string format_now(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Both formats produce 10 or 8 characters, well inside 32 bytes.
    char buf[32];
    std::strftime(buf, sizeof buf, format, &local);
    return buf;
}

} // namespace

std::string DateStr() {
    return format_now("%m-%d-%Y");
}

std::string TimeStr() {
    return format_now("%H:%M:%S");
}

int GetProjectDir(char* dir, std::size_t size) {
    if (project_dir_fails) {
        return -1;
    }
    char exe[4096];
    // readlink does not terminate its output, so one byte is kept back for the terminator written
    // below.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        return -1;
    }
    exe[n] = '\0';
    char* slash = std::strrchr(exe, '/');
    if (slash == nullptr) {
        return -1;
    }
    *slash = '\0';
    // The directory needs its length plus a terminator: "/a/b" needs 5 bytes, so size 4 gives -1
    // and dir stays untouched.
    if (std::strlen(exe) + 1 > size) {
        return -1;
    }
    std::strcpy(dir, exe);
    return 0;
}

void SetProjectDirFails(bool fails) {
    project_dir_fails = fails;
}

void SetEventPump(void (*pump)()) {
    event_pump = pump;
}

void PumpEvents() {
    if (event_pump != nullptr) {
        event_pump();
    }
}

} // namespace util
