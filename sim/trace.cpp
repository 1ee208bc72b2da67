/*
 * Writes time-stamped lines to a trace file opened at construction; with no file open, each call
 * returns at once, and each line is written under a mutex and flushed straight away.
 */
#include "sim/trace.h"

namespace sim {

Trace::Trace(const std::string& path) : start_(std::chrono::steady_clock::now()) {
    if (!path.empty()) {
        file_ = std::fopen(path.c_str(), "w");
        if (file_ == nullptr) {
            std::fprintf(stderr, "sim: cannot open the trace file %s\n", path.c_str());
        }
    }
}

Trace::~Trace() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void Trace::line(const std::string& text) {
    if (file_ == nullptr) {
        return;
    }
    // Seconds since construction, printed to the microsecond.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::lock_guard guard(lock_);
    std::fprintf(file_, "%12.6f  %s\n", seconds, text.c_str());
    std::fflush(file_);
}

} // namespace sim
