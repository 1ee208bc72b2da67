#include "registers/register_file.h"

#include "platform/textio/textio.h"
#include "registers/decode.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace regs {

namespace {

// One value: a whole decimal token. Read wider than the 32 bits a scan of
// integers keeps, so that a value such as 4294967295 is not taken for the
// -1 its 32-bit pattern would give.
bool parse_value(const std::string& token, int32_t* value) {
    if (token.empty() || !std::isdigit(static_cast<unsigned char>(token.back()))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(token.c_str(), &end, 10);
    if (errno != 0 || end != token.c_str() + token.size()) {
        return false; // NUL bytes inside the token end the number early
    }
    // A register holds 24 bits, read as unsigned or as two's complement: a
    // value outside both ranges is no setting, and its low bits would give
    // the chip a number the file does not hold.
    if (v < -(1LL << 23) || v > static_cast<long long>(kWordMask)) {
        return false;
    }
    *value = static_cast<int32_t>(v);
    return true;
}

} // namespace

int read_register_file(std::FILE* file, RegisterValues* values) {
    std::string word;
    if (textio::ScanWord(file, &word) != 1) {
        return -1;
    }
    for (int32_t& value : *values) {
        // A read that failed is no end of the file: the last value may be
        // cut short, and the chip would be given a number the file never
        // held.
        if (textio::ScanWord(file, &word) != 1 || std::ferror(file) != 0 ||
            !parse_value(word, &value)) {
            return -1;
        }
    }
    return 0;
}

int write_register_file(std::FILE* file, const std::string& tag, const RegisterValues& values) {
    if (textio::FormatWrite(file, "%s\n", tag.c_str()) < 0) {
        return -1;
    }
    for (int32_t value : values) {
        if (textio::FormatWrite(file, "%d\n", static_cast<int>(value & kWordMask)) < 0) {
            return -1;
        }
    }
    return 0;
}

} // namespace regs
