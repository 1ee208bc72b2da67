#include "maintenance/boot_code.h"

#include "platform/textio/textio.h"

namespace maint {

namespace {

const char kUnreadable[] = "bootcode.dat could not be read. Nothing was written.";

} // namespace

int read_boot_code(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    std::FILE* file = textio::OpenRead(path);
    if (file == nullptr) {
        *error = "Cannot open " + path + ". Nothing was written.";
        return -1;
    }
    const int status = read_boot_code(file, bytes, error);
    if (textio::Close(file) != 0 && status == 0) {
        bytes->clear();
        *error = kUnreadable;
        return -1;
    }
    return status;
}

int read_boot_code(std::FILE* file, std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    // One more than the capacity, to tell a full file from an overlong one.
    int32_t values[kBootCodeCapacity + 1];
    bool on_text = false;
    const int n = textio::ScanIntegers(file, textio::Radix::Hexadecimal, values,
                                       kBootCodeCapacity + 1, &on_text);
    // A read that failed part way (a directory, a bad disk) is no end of
    // the file: writing what came before it would burn half a boot code.
    if (std::ferror(file) != 0) {
        *error = kUnreadable;
        return -1;
    }
    if (on_text) {
        *error = "bootcode.dat holds text that is not hexadecimal after value " +
                 std::to_string(n) + ". Nothing was written.";
        return -1;
    }
    if (n > kBootCodeCapacity) {
        *error = "bootcode.dat holds more than 512 values. Nothing was written.";
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        bytes->push_back(static_cast<uint8_t>(values[i] & 0xFF));
    }
    return 0;
}

} // namespace maint
