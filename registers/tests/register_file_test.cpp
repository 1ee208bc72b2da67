// The register-settings reader over streams a file on disk cannot easily
// make: one whose read fails part way.
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>

#include "registers/register_file.h"

namespace {

// A stream that yields its text, then fails as a bad disk or a vanished
// network share does: the last value it gave may be cut short.
struct FailingSource {
    std::string text;
    std::size_t at = 0;
};

ssize_t read_then_fail(void* cookie, char* buffer, std::size_t size) {
    auto* source = static_cast<FailingSource*>(cookie);
    if (source->at == source->text.size()) {
        return -1;
    }
    const std::size_t n = std::min(size, source->text.size() - source->at);
    std::memcpy(buffer, source->text.data() + source->at, n);
    source->at += n;
    return static_cast<ssize_t>(n);
}

int read_failing(const std::string& text, regs::RegisterValues* values) {
    FailingSource source{text};
    std::FILE* file = fopencookie(&source, "r", {read_then_fail, nullptr, nullptr, nullptr});
    EXPECT_NE(file, nullptr);
    const int status = regs::read_register_file(file, values);
    std::fclose(file);
    return status;
}

// "...16 12" may have been "...16 1234567" on the disk: seventeen values
// read before a failure are no file the chip can be given.
TEST(RegisterFileReader, AReadThatFailsIsRefusedEvenAfterSeventeenValues) {
    const std::string whole = "QZ4417 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16";
    const std::string cut[] = {whole.substr(0, whole.size() - 1), whole,
                               whole.substr(0, whole.size() - 6)};
    for (const auto& text : cut) {
        regs::RegisterValues values{};
        EXPECT_EQ(read_failing(text, &values), -1) << text;
    }
}

} // namespace
