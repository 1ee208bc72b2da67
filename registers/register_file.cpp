#include "registers/register_file.h"

#include "platform/textio/textio.h"
#include "registers/decode.h"

namespace regs {

int read_register_file(std::FILE* file, RegisterValues* values) {
    std::string tag;
    if (textio::ScanWord(file, &tag) != 1) {
        return -1;
    }
    const int n =
        textio::ScanIntegers(file, textio::Radix::Decimal, values->data(), kFileRegisters);
    // A read that failed is no end of the file: the last value may be cut
    // short, and the chip would be given a number the file never held.
    if (n != kFileRegisters || std::ferror(file) != 0) {
        return -1;
    }
    // A register holds 24 bits, read as unsigned or as two's complement: a
    // value outside both ranges is no setting, and its low bits would give
    // the chip a number the file does not hold.
    for (int32_t value : *values) {
        if (value < -(1 << 23) || value > static_cast<int32_t>(kWordMask)) {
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
