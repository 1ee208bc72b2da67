// For tests of readers: a stream that yields its text, then fails as a bad
// disk or a vanished network share does, so that the last value it gave
// may be cut short. Files on disk cannot easily be made to do this.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>

namespace textio::testing {

class FailingStream {
  public:
    explicit FailingStream(std::string text) : text_(std::move(text)) {}
    FailingStream(const FailingStream&) = delete;
    FailingStream& operator=(const FailingStream&) = delete;

    // A read-only stream over this object; close it with std::fclose (or
    // hand it to a reader that closes it) before this object goes.
    std::FILE* open() {
        return fopencookie(this, "r", {read_then_fail, nullptr, nullptr, nullptr});
    }

  private:
    static ssize_t read_then_fail(void* cookie, char* buffer, std::size_t size) {
        auto* self = static_cast<FailingStream*>(cookie);
        if (self->at_ == self->text_.size()) {
            return -1;
        }
        const std::size_t n = std::min(size, self->text_.size() - self->at_);
        std::memcpy(buffer, self->text_.data() + self->at_, n);
        self->at_ += n;
        return static_cast<ssize_t>(n);
    }

    std::string text_;
    std::size_t at_ = 0;
};

} // namespace textio::testing
