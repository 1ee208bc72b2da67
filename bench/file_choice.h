// The file-selection popup of the bench's writers (table, sweep log,
// samples): cancel allowed, the program's directory first.
#pragma once

#include <string>

namespace bench {

// True with *path set when a file was chosen, false when cancelled.
bool choose_file_to_write(const char* title, const char* pattern, bool allow_make_directory,
                          std::string* path);

} // namespace bench
