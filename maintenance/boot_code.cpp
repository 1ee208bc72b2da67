#include "maintenance/boot_code.h"

#include <cctype>

#include "platform/textio/textio.h"

namespace maint {

namespace {

const char kUnreadable[] = "bootcode.dat could not be read. Nothing was written.";

// Hexadecimal digits, with or without "0x", of a value beyond 32 bits: a
// number, only too large to be read as one (the values that are read keep
// their low byte).
bool hex_beyond_32_bits(const std::string& word) {
    std::size_t first = word.rfind("0x", 0) == 0 || word.rfind("0X", 0) == 0 ? 2 : 0;
    if (word.size() <= first) {
        return false;
    }
    for (std::size_t i = first; i < word.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(word[i]))) {
            return false;
        }
    }
    while (first < word.size() && word[first] == '0') {
        ++first;
    }
    return word.size() - first > 8;
}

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
        std::string word;
        textio::ScanWord(file, &word);
        if (hex_beyond_32_bits(word)) {
            *error = "bootcode.dat holds " + word + " after value " + std::to_string(n) +
                     ", which is larger than a byte. Nothing was written.";
        } else {
            *error = "bootcode.dat holds text that is not hexadecimal after value " +
                     std::to_string(n) + ". Nothing was written.";
        }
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
