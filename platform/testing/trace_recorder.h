// The lines of a simulated board's USB trace, kept as the board's and the
// bus's threads write them, for a test to count or wait for.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class TraceRecorder {
  public:
    // The hook to give the board's USB device (on_trace): keeps each line.
    std::function<void(const std::string&)> hook() {
        return [this](const std::string& line) { add(line); };
    }
    void add(const std::string& line) {
        std::lock_guard guard(lock_);
        lines_.push_back(line);
    }
    void clear() {
        std::lock_guard guard(lock_);
        lines_.clear();
    }
    // How many lines hold `text`.
    int count(const std::string& text) const {
        std::lock_guard guard(lock_);
        int n = 0;
        for (const auto& line : lines_) {
            n += line.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

} // namespace testing_support
