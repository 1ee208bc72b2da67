// The protocol trace: every packet the board receives and every reply it
// sends, time-stamped, one line each, as an engineer reads a bus analyser.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace sim {

class Trace {
  public:
    // An empty path traces nothing.
    explicit Trace(const std::string& path);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    bool enabled() const { return file_ != nullptr; }
    void line(const std::string& text);

  private:
    std::mutex lock_;
    std::FILE* file_ = nullptr;
    std::chrono::steady_clock::time_point start_;
};

} // namespace sim
