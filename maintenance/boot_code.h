// The boot-code file "bootcode.dat": hexadecimal values separated by white
// space, one byte each (its low 8 bits), at most 512.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace maint {

constexpr int kBootCodeCapacity = 512;

// Reads the file into *bytes. Returns 0, or -1 with *error saying why
// (missing or unreadable file, more than 512 values, text that is not
// hexadecimal); *bytes is then empty.
int read_boot_code(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// The same from a stream open for reading; the caller closes it.
int read_boot_code(std::FILE* file, std::vector<uint8_t>* bytes, std::string* error);

} // namespace maint
