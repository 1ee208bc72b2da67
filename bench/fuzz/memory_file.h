// A fuzz input as a file the readers can open by name: an anonymous file in
// memory, rewritten for each input, so no input touches the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench::fuzz {

// Replaces the file's contents with `data` and returns its path.
std::string memory_file(const uint8_t* data, std::size_t size);

} // namespace bench::fuzz
