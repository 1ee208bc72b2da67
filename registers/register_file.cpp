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
    return n == kFileRegisters ? 0 : -1;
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
