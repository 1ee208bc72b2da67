// The register-settings reader over streams a file on disk cannot easily
// make: one whose read fails part way.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "platform/textio/testing/failing_stream.h"
#include "registers/register_file.h"

namespace {

int read_failing(const std::string& text, regs::RegisterValues* values) {
    textio::testing::FailingStream source(text);
    std::FILE* file = source.open();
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
