#include "capture/frame_log.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace conv {

namespace {

// Lines end as in the program's other files (and as RFC 4180 has it), so
// the file reads the same on every platform.
constexpr const char* kLineEnd = "\r\n";

// The columns after the time, in the order of ShownValues.
constexpr const char* kColumns[kShownWords] = {
    "average power (fraction of full scale)",
    "RMS current (fraction of full scale)",
    "RMS voltage (fraction of full scale)",
    "temperature (degC)",
    "fundamental reactive power (fraction of full scale)",
};

// std::to_chars ignores the locale that Qt sets from the environment, in
// which printf would write 0,5.
void append_number(std::string* out, double value, std::chars_format format, int precision) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, format, precision);
    out->append(text, result.ptr);
}

std::string system_error(int error_number) {
    return std::strerror(error_number);
}

} // namespace

std::string log_header(const std::string& started) {
    std::string header = "time (s since " + started + ")";
    for (const char* column : kColumns) {
        header += ',';
        header += column;
    }
    return header;
}

std::string log_row(double seconds, const ShownValues& values) {
    std::string row;
    append_number(&row, seconds, std::chars_format::fixed, 3);
    for (double value : values) {
        row += ',';
        // Nine significant digits tell 2^-23 steps apart near full scale.
        append_number(&row, value, std::chars_format::general, 9);
    }
    return row;
}

FrameLog::~FrameLog() {
    std::string ignored; // the owner closes a log it wants to hear from
    close(&ignored);
}

bool FrameLog::open(const std::string& path, const std::string& started, std::string* error) {
    discard();
    // Not blocking: a named pipe with no reader would hold the program in
    // the open for ever; it is refused instead (ENXIO). Writes block again.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        *error = system_error(errno);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    path_ = path;
    pending_ = log_header(started) + kLineEnd;
    rows_pending_ = 0;
    rows_written_ = 0;
    return true;
}

void FrameLog::add(double seconds, const ShownValues& values) {
    if (fd_ < 0) {
        return;
    }
    pending_ += log_row(seconds, values);
    pending_ += kLineEnd;
    ++rows_pending_;
}

bool FrameLog::write_all(std::string* error) {
    std::size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that takes nothing would loop for ever: a full disk.
            *error = system_error(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Devices and pipes cannot be synced (EINVAL, EROFS): what was written
    // has gone as far as it can.
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        *error = system_error(errno);
        return false;
    }
    return true;
}

bool FrameLog::end_block(std::string* error) {
    if (fd_ < 0) {
        return true;
    }
    if (!write_all(error)) {
        discard();
        return false;
    }
    rows_written_ += rows_pending_;
    pending_.clear();
    rows_pending_ = 0;
    return true;
}

bool FrameLog::close(std::string* error) {
    if (fd_ < 0) {
        return true;
    }
    const bool written = end_block(error);
    discard();
    return written;
}

void FrameLog::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    pending_.clear();
    rows_pending_ = 0;
}

} // namespace conv
