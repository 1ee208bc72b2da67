// Where the bench's program files are installed: the program's directory.
#include "app/panel_handles.h"
#include "bench/program_file.h"

namespace bench {

std::string program_path(const char* name) {
    std::string dir = projectDir;
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir + name;
}

} // namespace bench
