// The conversion logger's file: every result frame of a continuous run as a
// CSV row, the time first, then the five results in engineering units.
// No user interface here: the panel's side is conversion_logger.*.
#pragma once

#include <string>

#include "capture/conversion_frame.h"

namespace conv {

// The header line, without its line end: each column's name and unit.
// `started` is the local date and time the log was opened; the time column
// counts seconds from it, so that a row's moment can be found on a wall
// clock hours later.
std::string log_header(const std::string& started);
// One row, without its line end. Numbers are written independently of the
// locale (a decimal comma would split a column) and with enough digits to
// tell two adjacent 24-bit codes apart; the time to the millisecond.
std::string log_row(double seconds, const ShownValues& values);

// A CSV file written a block at a time. Rows are held in memory until
// end_block() writes them and asks the system to put them on the disk, so
// that a crash or a power cut loses at most the block under way. Not
// copyable: it owns its file descriptor.
class FrameLog {
  public:
    FrameLog() = default;
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;
    ~FrameLog();

    // Creates (or empties) the file at path and holds the header for the
    // first block. False, with *error the system's reason,
    // when the file cannot be opened for writing; nothing is then open.
    bool open(const std::string& path, const std::string& started, std::string* error);
    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Holds one row; nothing reaches the file until end_block().
    void add(double seconds, const ShownValues& values);
    // Writes the rows held and syncs them to the disk. On a failure (a full
    // disk, an I/O error) the file is closed, *error says why, and later
    // rows are dropped: a log with a hole in it would read as whole.
    bool end_block(std::string* error);
    // Rows that reached the file (the header not counted).
    long rows_written() const { return rows_written_; }
    // Writes what is held (a run cut short mid-block keeps its frames) and
    // closes the file. False, with *error saying why, when the last write
    // failed; true when nothing was open.
    bool close(std::string* error);

  private:
    bool write_all(std::string* error);
    void discard();

    int fd_ = -1;
    std::string path_;
    std::string pending_;
    long rows_pending_ = 0;
    long rows_written_ = 0;
};

} // namespace conv
