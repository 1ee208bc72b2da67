/*
 * Implements the scanning and formatting layer over C stdio streams. Each scan skips white space,
 * then reads one token with next_token, which first records with ftell where the token begins. If
 * the token is too long, or parse_integer refuses it, the scan seeks back to that start, so the
 * stream is left at the token. parse_integer hands the token to strtoll and checks that the whole
 * token was consumed, which also rejects tokens with NUL bytes inside. Close and FormatWrite fold
 * the stream's error flag into their result, so a failed write comes back as -1.
 */
#include "platform/textio/textio.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace textio {

std::FILE* OpenRead(const std::string& path) {
    return std::fopen(path.c_str(), "r");
}

std::FILE* OpenWrite(const std::string& path) {
    return std::fopen(path.c_str(), "w");
}

int Close(std::FILE* file) {
    if (file == nullptr) {
        return -1;
    }
    // The error flag is read before fclose, because the stream may not be used after it; a write
    // error recorded earlier still gives -1 even when fclose itself succeeds.
    const bool failed = std::ferror(file) != 0;
    return std::fclose(file) != 0 || failed ? -1 : 0;
}

namespace {

// Skips white space; false at the end of the file.
bool skip_space(std::FILE* file) {
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (!std::isspace(c)) {
            std::ungetc(c, file);
            return true;
        }
    }
    return false;
}

// The next token; *start is where it begins. A token longer than
// kMaxToken is read no further (a binary file or a device may never
// reach white space) and comes back with *too_long set.
std::string next_token(std::FILE* file, long* start, bool* too_long) {
    *start = std::ftell(file);
    *too_long = false;
    std::string token;
    int c;
    while ((c = std::fgetc(file)) != EOF && !std::isspace(c)) {
        // The check comes before push_back, so a token holds at most kMaxToken characters, and
        // too_long is set only when one more non-space character follows; a token of exactly
        // kMaxToken characters ended by space or end of file is kept.
        if (token.size() == kMaxToken) {
            *too_long = true;
            break;
        }
        token.push_back(static_cast<char>(c));
    }
    if (c != EOF) {
        std::ungetc(c, file);
    }
    return token;
}

bool parse_integer(const std::string& token, Radix radix, int32_t* value) {
    // Tokens longer than 24 characters are refused before strtoll, even zero-padded ones whose
    // value would fit.
    if (token.empty() || token.size() > 24) {
        return false;
    }
    const char* text = token.c_str();
    const bool hex = radix == Radix::Hexadecimal;
    if (hex && (token[0] == '-' || token[0] == '+')) {
        return false;
    }
    if (!hex && !std::isdigit(static_cast<unsigned char>(token.back()))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, hex ? 16 : 10);
    // The whole token, NUL bytes included, must be the number.
    if (errno != 0 || end != text + token.size()) {
        return false;
    }
    if (hex && (token == "0x" || token == "0X")) {
        return false;
    }
    // Values above INT32_MAX keep their 32-bit pattern, so 4294967295 is stored as -1 and
    // 0xFFFFFFFF likewise.
    if (v < INT32_MIN || v > static_cast<long long>(UINT32_MAX)) {
        return false;
    }
    *value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

} // namespace

int ScanWord(std::FILE* file, std::string* word) {
    if (file == nullptr || !skip_space(file)) {
        return 0;
    }
    long start = 0;
    bool too_long = false;
    *word = next_token(file, &start, &too_long);
    if (too_long) {
        word->clear();
        std::fseek(file, start, SEEK_SET);
    }
    return word->empty() ? 0 : 1;
}

int ScanIntegers(std::FILE* file, Radix radix, int32_t* values, int n, bool* stopped_on_text) {
    if (stopped_on_text != nullptr) {
        *stopped_on_text = false;
    }
    int count = 0;
    while (file != nullptr && count < n && skip_space(file)) {
        long start = 0;
        bool too_long = false;
        const std::string token = next_token(file, &start, &too_long);
        if (too_long || !parse_integer(token, radix, &values[count])) {
            std::fseek(file, start, SEEK_SET);
            if (stopped_on_text != nullptr) {
                *stopped_on_text = true;
            }
            break;
        }
        ++count;
    }
    return count;
}

int FormatWrite(std::FILE* file, const char* format, ...) {
    if (file == nullptr) {
        return -1;
    }
    va_list args;
    va_start(args, format);
    const int written = std::vfprintf(file, format, args);
    va_end(args);
    return written < 0 || std::ferror(file) ? -1 : written;
}

} // namespace textio
