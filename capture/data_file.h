// The data file (*.add, written and read) and the spectrum (*.fft) and
// histogram (*.hst) result files. Lines end with carriage return and line
// feed on every platform, so a file is the same byte for byte wherever it
// was written.
#pragma once

#include <cstdio>
#include <string>

// read_data_file's answer for a file it refused as a whole (tag too long,
// sample count outside 1 .. 65536, a read error): nothing was loaded.
constexpr int kDataFileRefused = -2;
// read_data_file's answer when the file cannot be opened.
constexpr int kDataFileNotOpened = -3;
// read_data_file's answer when the file gave no sample count: the block is
// as it was (a tag or rate the file did give has taken effect).
constexpr int kDataFileNoBlock = -4;

// Each writer returns 0, or -1 when the file could not be written (after
// telling the user).
int write_data_file(const std::string& path);
// The spectrum file carries the converter figures of the spectrum shown,
// when it has them, as lines beginning with "#" between its header and its
// rows.
int write_spectrum_file(const std::string& path);
int write_histogram_file(const std::string& path);

// Loads part, fs, samples, range and work_samples from a data file. The
// file is read whole first: a refused file changes nothing; any other,
// even one the user is told is incompatible ("ERROR: Incompatible Data
// File", once), gives each item it could read.
// Returns 0 when the block was read, -1 when it was read in part,
// kDataFileNoBlock when the file gave no block, kDataFileRefused when the
// file was refused before anything changed, or kDataFileNotOpened.
int read_data_file(const std::string& path);
// The same from a stream open for reading; the caller closes it.
int read_data_file(std::FILE* file);
