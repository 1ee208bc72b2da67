// A text file's lines as the tests read them back: without their line
// ends, CR LF or LF alike.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::string> file_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace testing_support
