// Formatted text files as the program's data and settings files use them:
// scan a word, scan n decimal or hexadecimal integers and learn how many
// were read, and formatted writes that report a failing stream.
//
// Items are separated by white space. A scan stops at the first token that
// is not an item of the asked kind and leaves the stream at that token. A
// token longer than kMaxToken characters is never an item; the scan reads
// no further into it, so a binary file or a device cannot make it read
// without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace textio {

constexpr std::size_t kMaxToken = 4096;

enum class Radix { Decimal = 10, Hexadecimal = 16 };

// Opens a file for reading or writing as text; null when it cannot be
// opened. The caller closes it with Close.
std::FILE* OpenRead(const std::string& path);
std::FILE* OpenWrite(const std::string& path);
// Closes the file; 0, or -1 when buffered output could not be written.
int Close(std::FILE* file);

// Reads one word (a run of non-white-space characters). Returns the number
// of items read: 1, or 0 at the end of the file.
int ScanWord(std::FILE* file, std::string* word);

// Reads up to n integers into values. Decimal items may carry a sign;
// hexadecimal items may carry "0x". An item must be a whole token and fit
// 32 bits (-2^31 .. 2^32 - 1, kept as its 32-bit pattern). Returns the count
// read; fewer than n means the end of the file or a token that is not such
// an item (*stopped_on_text, when given, tells which).
int ScanIntegers(std::FILE* file, Radix radix, int32_t* values, int n,
                 bool* stopped_on_text = nullptr);

// printf to the file; returns the characters written, or -1 on a stream
// error.
int FormatWrite(std::FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace textio
